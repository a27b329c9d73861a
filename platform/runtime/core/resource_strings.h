#pragma once
// The suite's resource strings: every user-visible text the programs share.
// Each is a QString constant; texts with conversions are Format strings whose
// arguments are named in the comment after the declaration. To add a string,
// declare it here and add one line to KV_RESOURCE_STRINGS in resource_strings.cpp.
// Arguments for "%s" are texts (yes/no and true/false as words); counts and
// measures ("%.0n", "%.2n", ...) may be passed as integers or floating values.
//
// The constants are initialised before ordinary globals of other files, so a
// global table may be filled from them.
#include <QString>
#include <span>

// General words, answers and captions
extern const QString _KVYes;
extern const QString _KVNo;
extern const QString _KVOK;
extern const QString _KVClose;
extern const QString _KVContinue;
extern const QString _KVError;
extern const QString _KVWarning;
extern const QString _KVNone;
extern const QString _KVAll;
extern const QString _KVSelected;
extern const QString _KVOther;
extern const QString _KVAnd; // callers append a conversion
extern const QString _KVTo;
extern const QString _KVEtc;
extern const QString _KVDays;
extern const QString _KVDate;
extern const QString _KVSize;
extern const QString _KVWanted;
extern const QString _KVStart;
extern const QString _KVEnd;
extern const QString _KVMiddle;
extern const QString _KVAnywhere;
extern const QString _KVUnknown_date_str;
extern const QString _KVYearAndMonth;
extern const QString _KVOverall;
extern const QString _KVTotal;
extern const QString _KVTotalN; // total
extern const QString _KVTotalXEquals; // what, number
extern const QString _KVNManyX; // number, what
extern const QString _KVNManyOutOfN; // n, total
extern const QString _KVNManyXedOutOfN; // n, what was done, total
extern const QString _KVFound;
extern const QString _KVNFound; // count
extern const QString _KVFunctionNFound; // what, count
extern const QString _KVXNotFound; // name (a count is passed as text)
extern const QString _KVXFoundInY; // what, where
extern const QString _KVNotFoundIn; // where
extern const QString _KVXNow; // action
extern const QString _KVDoYouWantToX; // action
extern const QString _KVUseXOptionToDoY; // option, action
extern const QString _KVXIsAlreadyInUse; // name
extern const QString _KVChooseAnother;
extern const QString _KVFormNotFilledInRight;
extern const QString _KVBugReport; // caption, routine
extern const QString _KVClosingATool; // tool name
extern const QString _KVPanicMode;
extern const QString _KVStopped;
extern const QString _KVFactoryDefaults;
extern const QString _KVHelpPagesMissing;
extern const QString _KVUserFolderUnusable; // the folder's path
extern const QString _KVSettings;
extern const QString _KVDetails;
extern const QString _KVStatistics;

// Progress and status messages
extern const QString _KVDone;
extern const QString _KVDoneN; // count
extern const QString _KVFinished;
extern const QString _KVComputed;
extern const QString _KVComputingX; // what
extern const QString _KVCreating;
extern const QString _KVSaving;
extern const QString _KVZipping;
extern const QString _KVLoadingX; // file
extern const QString _KVReadingS; // file
extern const QString _KVReadingIndex;
extern const QString _KVSeekingX; // what
extern const QString _KVTryingX; // what
extern const QString _KVConvertingX; // file
extern const QString _KVFilteringX; // file
extern const QString _KVComparingS1S2; // file 1, file 2
extern const QString _KVProcessingNmanyFiles; // count
extern const QString _KVNTotalFilesToProcess; // count
extern const QString _KVIncludingNInSubFolders; // count
extern const QString _KVItemNOfNAndLineNofN; // item, items, line, lines
extern const QString _KVTookNMs; // milliseconds
extern const QString _KVTookNSeconds; // seconds
extern const QString _KVTookX; // minutes:seconds
extern const QString _KVWorkingPercent;
extern const QString _KVFirstPass;
extern const QString _KVSecondPass;
extern const QString _KVFrequencyInput;
extern const QString _KVFrequencySort;
extern const QString _KVFrequencyOutput;
extern const QString _KVLinks;
extern const QString _KVXSavedOK; // word
extern const QString _KVXIsLoaded; // file
extern const QString _KVFailedToReadX; // file
extern const QString _KVFailedToSaveX; // file
extern const QString _KVProblemMakingX; // list kind, file
extern const QString _KVNBytesNotUTF8; // file, count
extern const QString _KVStoppedAfterNTexts; // texts read, texts chosen
extern const QString _KVCouldnTFindFileS; // file
extern const QString _KVXReachedYourPresetLimitsY; // what, count as text
extern const QString _KVNLinesOfOutput; // count

// Files, folders and batches
extern const QString _KVFolder;
extern const QString _KVFilename;
extern const QString _KVFilenames;
extern const QString _KVSourceFilename; // file
extern const QString _KVFiles;
extern const QString _KVTextFile;
extern const QString _KVTextFiles;
extern const QString _KVXTextFiles; // name or file mask
extern const QString _KVSomeFiles;
extern const QString _KVTheseFiles; // folders
extern const QString _KVFilesNotMeetingSettings;
extern const QString _KVFilenameNmanyLines; // file, lines
extern const QString _KVNoFileSpecified;
extern const QString _KVNoFilesToProcess;
extern const QString _KVSIsntAFolder; // folder
extern const QString _KVInX; // folder
extern const QString _KVAndAllSubFolders;
extern const QString _KVSelectFolder;
extern const QString _KVChooseADestinationFolder;
extern const QString _KVChooseADriveAndFolder;
extern const QString _KVChooseASourceTextsFolder;
extern const QString _KVSourceandDestinationMustDiffer;
extern const QString _KVXNotFoundOrFaulty; // file
extern const QString _KVXORYNotFoundOrFaulty; // file 1, file 2
extern const QString _KVDeleteS; // what
extern const QString _KVDeleteXOK; // what
extern const QString _KVBatchXZipname; // list name
extern const QString _KVPleaseConfirm;
extern const QString _KVSaved;
extern const QString _KVYesAsWord; // "yes" inside a sentence
extern const QString _KVNoAsWord; // "no" inside a sentence
extern const QString _KVNotAValidNumberX; // the text
extern const QString _KVWordlistTXTFilenameNeeded;
// Why a word list could not be made.
extern const QString _KVNoTextsChosen;
extern const QString _KVNoneOfTheTextsCouldBeRead;
extern const QString _KVUnknownBatchModeN; // mode
extern const QString _KVBatchFolderXCannotBeMade; // folder
extern const QString _KVNoIndexOpenForTheWords;
extern const QString _KVIndexNotMadeInBatches;
extern const QString _KVListsOfKindNNotMadeFromTexts; // list kind
extern const QString _KVTextNotReadToItsEndIndexKept;
extern const QString _KVNoBatchListCouldBeSaved;
extern const QString _KVWordPlugin;
extern const QString _KVOutputFilenameNeeded;
extern const QString _KVProblemWithXOrStopPressed; // what
extern const QString _KVNoPreferredLanguageButSetTo; // language
extern const QString _KVNoFontsAvailableForLanguage; // language
extern const QString _KVXExistsReplaceWithNewVersion; // file
extern const QString _KVSaveUTF8TextAsUTF16; // file
extern const QString _KVRewriteNTextsAsUTF16; // count
extern const QString _KVZipFileWillBeInSections;
extern const QString _KVZippedText;
extern const QString _KVMergedWith; // file
extern const QString _KVImportedByUser; // list, user
extern const QString _KVimported;
extern const QString _KVNManyTextFilesLoadedFrom; // count, list
extern const QString _KVXFiltered; // file
extern const QString _KVSaveTextFileDataCanList;
extern const QString _KVMove;
extern const QString _KVCopy;
extern const QString _KVVerbNounToPlace; // move or copy, what, folder
extern const QString _KVTemplate;
extern const QString _KVTemplateNeedsHash;
extern const QString _KVUseXasTemplate; // template
extern const QString _KVUseXasMask; // mask

// Text formats and encodings
extern const QString _KVAnsi;
extern const QString _KVUnicode;
extern const QString _KVUnicodeBigEndian;
extern const QString _KVUTF8;
extern const QString _KVHTML;
extern const QString _KVSingleByteFormat;
extern const QString _KVMixedTextFormats;
extern const QString _KVConvertedTo; // format
extern const QString _KVIntoUnicode;
extern const QString _KVANoLongerCurre;
extern const QString _KVDocumentHeader; // callers append a conversion
extern const QString _KVCutInNTexts; // count
extern const QString _KVCRLFSWereIgnored;
extern const QString _KVTab;
extern const QString _KVLineFeed;
extern const QString _KVCarriageReturn;
extern const QString _KVSpace;
extern const QString _KVEnter;

// Notes on settings
extern const QString _KVCurrentXSettings; // list kind
extern const QString _KVLanguage;
extern const QString _KVLanguageUsed; // language
extern const QString _KVFontIsAndSizeIs; // font, size
extern const QString _KVSymbolsTreatedAsCharacters; // characters
extern const QString _KVAllowedAtPosXOfWord; // position
extern const QString _KVXIncludedTF; // what, yes or no
extern const QString _KVIncludingXY; // what, yes or no
extern const QString _KVXContainingYWillBEExcludedQ; // what, which
extern const QString _KVHyphensSeparateWords; // yes or no
extern const QString _KVSentenceStartMarkedBy; // marker
extern const QString _KVSentenceEndMarkedBy; // marker
extern const QString _KVParagraphStartMarkedBy; // marker
extern const QString _KVParagraphEndMarkedBy; // marker
extern const QString _KVHeadingStartMarkedBy; // marker
extern const QString _KVHeadingEndMarkedBy; // marker
extern const QString _KVSectionStartMarkedBy; // marker
extern const QString _KVSectionEndMarkedBy; // marker
extern const QString _KVNotMarked;
extern const QString _KVTags;
extern const QString _KVTagsToIgnore;
extern const QString _KVXEqualsAndSpan; // what, kind, span
extern const QString _KVTagsToTranslateHandled; // count
extern const QString _KVTagsToKeepHandled; // count
extern const QString _KVTagsToExcludeHandled; // count
extern const QString _KVDTagsHandled; // count
extern const QString _KVTagTreatmentIs; // treatment
extern const QString _KVSelectingWithin;
extern const QString _KVSelectingBetween;
extern const QString _KVKeepingX; // context
extern const QString _KVCuttingX; // context
extern const QString _KVNCut; // count
extern const QString _KVNKept; // count
extern const QString _KVOnlyIf;
extern const QString _KVParts;
extern const QString _KVMinimumXIs; // what, value
extern const QString _KVMaximumXIs; // what, value
extern const QString _KVMinimumFloatIs; // what, value
extern const QString _KVMaximumFloatIs; // what, value
extern const QString _KVMinX; // what
extern const QString _KVMaxX; // what
extern const QString _KVMeanX; // what
extern const QString _KVSDX; // what
extern const QString _KVMinFrequencyX; // frequency
extern const QString _KVMaxWantedIs; // count
extern const QString _KVNoLimits;
extern const QString _KVStopAt; // where
extern const QString _KVStopAtXBreak;
extern const QString _KVStopAtEndOfText;
extern const QString _KVCaseSensitive; // callers append a conversion
extern const QString _KVProcedureEquals; // procedure
extern const QString _KVPValueIs; // value as text
extern const QString _KVRequirementsEqX; // requirements
extern const QString _KVNumbersRemoved; // yes or no
extern const QString _KVMinimalProcessing;
extern const QString _KVNmanyCharactersSavedPerEntry; // count
extern const QString _KVNStoplistTokensRemo; // count
extern const QString _KVNStoplistTypesRemov; // count
extern const QString _KVBasedOnNmanyFiles; // count
extern const QString _KVBasedOnStr; // what

// Lists, columns and headings
extern const QString _KVWordList;
extern const QString _KVKelvaneList; // list kind
extern const QString _KVStatisticsList;
extern const QString _KVWords;
extern const QString _KVTexts;
extern const QString _KVTokens;
extern const QString _KVType;
extern const QString _KVFrequency;
extern const QString _KVFreq;
extern const QString _KVFreqInX; // list
extern const QString _KVAlphabetical;
extern const QString _KVSort;
extern const QString _KVN;
extern const QString _KVRow;
extern const QString _KVEntries;
extern const QString _KVNmanyEntriesFound; // count
extern const QString _KVNmanyWords; // count
extern const QString _KVNmanyTexts; // count
extern const QString _KVNmanyDeleted; // count
extern const QString _KVNmanyJoined; // count
extern const QString _KVWordNIs; // number, word
extern const QString _KVFirstNWords; // count
extern const QString _KVNWordsInFileX; // count, file
extern const QString _KVNValidWordsAndFreqs; // count
extern const QString _KVTextX; // " (n) name"
extern const QString _KVWordLength;
extern const QString _KVWordLengths;
extern const QString _KVSentences;
extern const QString _KVSentenceOnly;
extern const QString _KVTextFileChangesNotSpecified;
extern const QString _KVIndex;
extern const QString _KVIndexFrequency;
extern const QString _KVAddingToIndex;
extern const QString _KVBytePositions;
extern const QString _KVPositions;
extern const QString _KVPosition;
extern const QString _KVSearchWord;
extern const QString _KVHits;
extern const QString _KV1hit;
extern const QString _KVNHits; // count
extern const QString _KVTimeLineList;
extern const QString _KVTimelines;
extern const QString _KVDateSegmentHitsWordCount; // period, hits, words
extern const QString _KVWithColumnTotals;
extern const QString _KVNextWorksheet; // what
extern const QString _KVPlotDetails;

// Text conversion and filtering
extern const QString _KVConversion;
extern const QString _KVFilters;
extern const QString _KVConvert;
extern const QString _KVConvertThem;
extern const QString _KVConvertThemPermanently;
extern const QString _KVConverted;
extern const QString _KVConvertedOrNot;
extern const QString _KVConversionInPLace;
extern const QString _KVAlterations;
extern const QString _KVSuccessfullyProcessed;
extern const QString _KVUnchanged;
extern const QString _KVAlsoCopiedTo; // how
extern const QString _KVCopyingToX; // folder
extern const QString _KVConvertingIntoX; // format
extern const QString _KVAddingTxtIfNecessary;
extern const QString _KVBuildingSubFolders;
extern const QString _KVDeleteFilesContaining;
extern const QString _KVMoveFilesContaining;
extern const QString _KVCopyFilesContaining;
extern const QString _KVAnywhereInEachText;
extern const QString _KVBeforeX; // text
extern const QString _KVBetweenXandY; // first, second
extern const QString _KVANYINTHISLIST;
extern const QString _KVAnyOfTheItemsContainedInTheList;
extern const QString _KVFilesToAlter;
extern const QString _KVFolderToCopy_moveTo;
extern const QString _KVNeitherConversionNorFilteringActivated;
extern const QString _KVExtractionStringNotSpecified;
extern const QString _KVMultiWordFileNeeded;
extern const QString _KVMultiWordTagNeeded;
extern const QString _KVOneChangeSpecificationFailed;
extern const QString _KVLemmaFilenameNotFound;
extern const QString _KVHTMLEntityFilenameNotFound;
extern const QString _KVNoBoxChecked;
extern const QString _KVNoValidColumns;
extern const QString _KVEnterTagDividerCharacter;
extern const QString _KVTagFormatWrong; // line, tag type
extern const QString _KVIncludeXQ; // tag
extern const QString _KVInsertX; // character
extern const QString _KVUsingTheRule;
extern const QString _KVReplace;
extern const QString _KVReplaceAllSelected;
extern const QString _KVSearchAndReplace;
extern const QString _KVCharacterEntities;
extern const QString _KVContextColonOpenQuotes;
extern const QString _KVFromUnix;
extern const QString _KVCodepageChange;
extern const QString _KVOneChange;
extern const QString _KVMultipleChanges;
extern const QString _KVCharacterReplacements;
extern const QString _KVWordReplacements;
extern const QString _KVfromWord_Excel_PDF_RTF;
extern const QString _KVfromTMX_format;
extern const QString _KVFromHTMLEntities;
extern const QString _KVFromColumnedText;
extern const QString _KVExtracting;
extern const QString _KVLemmatising;
extern const QString _KVClearingMarkup;
extern const QString _KVAddingTXT;
extern const QString _KVSimplifyingXML;
extern const QString _KVSwappingTagAndWord;
extern const QString _KVBracketingTagNotWord;
extern const QString _KVSwappingUnderscoreTagAnd_Word;
extern const QString _KVCurlyQuotesAndDashes;
extern const QString _KVUnderscoreMarkupToAngleBackets;
extern const QString _KVRemovingLineBreaks;
extern const QString _KVInsertingNumbering;
extern const QString _KVEncrypting;
extern const QString _KVSRTTRanscripts;
extern const QString _KVMLinkingMWUsWithX;
extern const QString _KVMultiWordSearch;
extern const QString _KVCapitalising;
extern const QString _KVLOwercase;
extern const QString _KVTitlecase;
extern const QString _KVEndOfTextSeparatorMustntStartWild;
extern const QString _KVChooseAnEndOfTextSeparator;

// Characters and n-grams
extern const QString _KVCode;
extern const QString _KVCharacter; // callers append conversions
extern const QString _KVCharacters;
extern const QString _KVQ;
extern const QString _KVChargram;
extern const QString _KVChargrams;
extern const QString _KVPosition1;
extern const QString _KV2nd;
extern const QString _KV3rd;
extern const QString _KV4th;
extern const QString _KV5th;
extern const QString _KV6th;
extern const QString _KV7th;
extern const QString _KV8th;
extern const QString _KVLetter;
extern const QString _KVDigit;
extern const QString _KVPunctuation;
extern const QString _KVWordInitial;
extern const QString _KVWordMedial;
extern const QString _KVWordFinal;
extern const QString _KVNAnomalousCharacters; // count
extern const QString _KVNoAnomalies;
extern const QString _KVAnalyse;

// Key words, relationships and databases
extern const QString _KVKeywords;
extern const QString _KVKeyWordList;
extern const QString _KVKeyWordDatabase;
extern const QString _KVKWDB;
extern const QString _KVKeywordLinks;
extern const QString _KVReferenceCorpus;
extern const QString _KVStudyWordlist;
extern const QString _KVSourceText;
extern const QString _KVBIC_Score;
extern const QString _KVLogRatio;
extern const QString _KVTextDispersion;
extern const QString _KVDispersion;
extern const QString _KVPercentWordsFoundInRefCorpus; // percentage
extern const QString _KVAnyWordsNotPresentInXPercentOfTextFilesIgnored; // texts needed, texts, percentage
extern const QString _KVPercentKWsIgnoredforConsistency; // percentage, minimum percentage
extern const QString _KVNegativeKWsExcludedIs; // yes or no
extern const QString _KVNmanyRemovedBelowBIC;
extern const QString _KVDatabaseNTotalFiles; // count
extern const QString _KVMinimumKWSPerTextForDatabase; // count
extern const QString _KVMinimumTextsForDatabase; // count
extern const QString _KVAssociateProcedure; // procedure
extern const QString _KVMinimumAssociateStrength; // value
extern const QString _KVMinimumAssociateTextsForDatabase; // count
extern const QString _KVXKWsInDatabase; // count
extern const QString _KVNoWordKeyInEnoughTextsForDatabase;
extern const QString _KVOtherDatabaseOfAnotherLanguage;
extern const QString _KVAssociates;
extern const QString _KVAssociatesOfS; // word
extern const QString _KVStrength;
extern const QString _KVXStrength; // measure
extern const QString _KVRelationships;
extern const QString _KVCollocate;
extern const QString _KVCollocates;
extern const QString _KVCollocatesOfX; // word
extern const QString _KVCollocateRelationship;
extern const QString _KVCollocateHorizonsXToY; // left, right
extern const QString _KVContextWordHorizonsXToY; // left, right
extern const QString _KVL;
extern const QString _KVR;
extern const QString _KVJoint;
extern const QString _KVOverlap;
extern const QString _KVToLeftAndRight;
extern const QString _KVOnlyToTheRight;
extern const QString _KVOmitIfWord1Word2;
extern const QString _KVShowPairsBothWays;
extern const QString _KVDiceCoefficientIs; // first pass, second pass, minimum frequency, coefficient
extern const QString _KVCannotComputeXIfLangsDiffer; // what
extern const QString _KVDetailedConsistencyList;
extern const QString _KVConsistency;
extern const QString _KVStopList;
extern const QString _KVStopListItems;
extern const QString _KVStopListWords;
extern const QString _KVNumbers;
extern const QString _KVNManyLemmaForms; // count
extern const QString _KVTwinspotAnalysis;
extern const QString _KVTwinspotEmptyFile; // file
extern const QString _KVTwinspotNotText; // file
extern const QString _KVTwinspotAllBeforeStartRow; // lines, file, start row
extern const QString _KVTwinspotNoFrequencyColumn; // file, word column
extern const QString _KVTwinspotNoneWithStartLetters; // words, file, start letters
extern const QString _KVTwinspotAllFilteredOut; // words, file, min and max length, min and max frequency
extern const QString _KVTwinspotInvalidNumberAt; // file, row, cell, word
extern const QString _KVTwinspotMoreInvalidNumbers; // count, file
extern const QString _KVTwinspotStoppedAfter; // words handled, words, lines saved

// Zudoverance, clusters and plots
extern const QString _KVZudoverance;
extern const QString _KVZudoveranceList;
extern const QString _KVZudoverancingX; // search words
extern const QString _KVNTextsContainX; // count
extern const QString _KVNTextsDoNotContainX; // count
extern const QString _KVNmanyXFoundForXPercent; // count, percentage
extern const QString _KVTextsNString; // numbers
extern const QString _KVSearchWordsNString; // numbers
extern const QString _KVSearchCopyProblem;
extern const QString _KVContextPlain;
extern const QString _KVExcluding;
extern const QString _KVClusters;
extern const QString _KVClusterSize;
extern const QString _KVXWordClusters;
extern const QString _KVXtoYWordClusters; // minimum, maximum
extern const QString _KVProcessingNRelatedClusters; // count, smallest, largest
extern const QString _KVPhraseFrames;
extern const QString _KVSecondsPerWord;
extern const QString _KVPatterns;
extern const QString _KVPlots;
extern const QString _KVGaps;

// Pair finder
extern const QString _KVRules;
extern const QString _KVInsertionDeletionRule; // yes or no
extern const QString _KVSwappedLetterRule; // yes or no
extern const QString _KV1LetterDifferenceRule; // yes or no
extern const QString _KVAnagramsRule; // yes or no
extern const QString _KVEndLettersToIgnore; // letters
extern const QString _KVMinimumMatchLetters; // count
extern const QString _KVMinimumLengthLetters; // count
extern const QString _KVDisregardingFirstNLetters; // count
extern const QString _KVCheckingAllWords;
extern const QString _KVCheckingAllWordsBeginningWith; // letters
extern const QString _KVMaxFreqFor1LetterDifference; // frequency

// Languages
extern const QString _KVSelectOneLanguage;
extern const QString _KVSaveSelectionFirst;
extern const QString _KVCreateNewLanguageBasedOn; // language
extern const QString _KVNewLanguageBasedOn; // locale id
extern const QString _KVLanguageFonts; // language, locale id

// File utilities
extern const QString _KVChunk;
extern const QString _KVLineNtoN; // first, last
extern const QString _KVDChunksCreatedInS; // count, folder
extern const QString _KVCuttingXIntoChunksInY; // file, folder
extern const QString _KVRestoringXFromChunksInY; // first chunk, folder
extern const QString _KVChunksRestoredAs; // file
extern const QString _KVProblemRestoring; // file
extern const QString _KVFileIsntBiggerThanChunkSize;
extern const QString _KVFileHasaHole; // file
extern const QString _KVHasaHoleAtBytes; // offset
extern const QString _KVSSkipped; // file
extern const QString _KVSDeleted; // file
extern const QString _KVSDeletedAsZeroSize; // file
extern const QString _KVSHasZeroSize; // file
extern const QString _KVWithoutHoles;
extern const QString _KVSNotRenamed; // file
extern const QString _KVPerfectDuplicates;
extern const QString _KVS1S2Differ; // file 1, file 2
extern const QString _KVFirstXPercentMatch; // percentage

// File batch pages
extern const QString _KVSameFileUnderTwoNames; // file 1, file 2
extern const QString _KVDeleteFileQ; // file
extern const QString _KVNFilesDeleted; // count
extern const QString _KVNFilesNotDeleted; // count
extern const QString _KVSHasHoleAtNDeleteIt; // file, percent, text before the hole
extern const QString _KVSNotDeleted; // file
extern const QString _KVNFilesGetDateFromName; // count
extern const QString _KVDateNotSetS; // reason
extern const QString _KVNotDoneNTargetTaken; // count
extern const QString _KVMasksMayNotNameFolders; // masks
extern const QString _KVSCannotBeReadS; // file, reason
extern const QString _KVDateFormatMayNotHoldS; // format
extern const QString _KVSCannotBeSavedS; // file, reason
extern const QString _KVSplitStoppedNofNS; // pieces not written, pieces in all, reason
extern const QString _KVNPiecesNotReplaced; // count
extern const QString _KVSSkippedS; // file, reason
extern const QString _KVOldAndNewNamesListedInS; // file
extern const QString _KVSNotCopiedS; // file, reason
extern const QString _KVXIsEmpty; // file
extern const QString _KVByteNNotInCodePageN; // byte offset, code page
extern const QString _KVReadsAsSNotCodePageN; // encoding, confidence, code page
extern const QString _KVMakeFolderSQ; // folder
extern const QString _KVFolderSNotFound; // folder
extern const QString _KVNoFileFound;
extern const QString _KVAreYouSureYouWantToS; // what to do

namespace kv {

// One catalogue entry: its identifier and its text.
struct ResourceString {
    const char16_t* name;
    const QString* text;
};

// Every entry of the catalogue, in declaration order.
std::span<const ResourceString> resourceStrings();

} // namespace kv
