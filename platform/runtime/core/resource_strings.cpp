/*
 * Defines each user-visible text of the suite as a global QString and builds a catalogue that
 * pairs each identifier's spelling with its string. Both come from the single X-macro list
 * KV_RESOURCE_STRINGS, which is expanded twice: once into definitions and once into array entries.
 * Because both come from the same list, a new line yields both a global and a catalogue entry in
 * list order, and resourceStrings hands out the catalogue as a read-only span. Every line of the
 * list, the last entry included, must end with a backslash, because the macro only stops at the
 * closing comment line.
 */
#include "resource_strings.h"

// One line per string: X(identifier, text).
// clang-format off
#define KV_RESOURCE_STRINGS(X) \
    /* General words, answers and captions */ \
    X(_KVYes, "Yes") \
    X(_KVNo, "No") \
    X(_KVOK, "OK") \
    X(_KVClose, "Close") \
    X(_KVContinue, "Continue?") \
    X(_KVError, "Error") \
    X(_KVWarning, "Warning") \
    X(_KVNone, "none") \
    X(_KVAll, "all") \
    X(_KVSelected, "selected") \
    X(_KVOther, "other") \
    X(_KVAnd, "and ") \
    X(_KVTo, "to") \
    X(_KVEtc, "etc.") \
    X(_KVDays, "days") \
    X(_KVDate, "Date") \
    X(_KVSize, "Size") \
    X(_KVWanted, "Wanted") \
    X(_KVStart, "at the start") \
    X(_KVEnd, "at the end") \
    X(_KVMiddle, "in the middle") \
    X(_KVAnywhere, "anywhere") \
    X(_KVUnknown_date_str, "unknown date") \
    X(_KVYearAndMonth, "year and month") \
    X(_KVOverall, "Overall") \
    X(_KVTotal, "Total") \
    X(_KVTotalN, "Total: %.0n") \
    X(_KVTotalXEquals, "Total %s = %.0n") \
    X(_KVNManyX, "%.0n %s") \
    X(_KVNManyOutOfN, "%.0n out of %.0n") \
    X(_KVNManyXedOutOfN, "%.0n %s out of %.0n") \
    X(_KVFound, "found") \
    X(_KVNFound, "%.0n found") \
    X(_KVFunctionNFound, "%s found: %.0n") \
    X(_KVXNotFound, "%s not found") \
    X(_KVXFoundInY, "%s found in %s") \
    X(_KVNotFoundIn, "not found in %s") \
    X(_KVXNow, "%s now") \
    X(_KVDoYouWantToX, "Do you want to %s") \
    X(_KVUseXOptionToDoY, "Use the %s option to %s?") \
    X(_KVXIsAlreadyInUse, "%s is already in use.") \
    X(_KVChooseAnother, "Please choose another.") \
    X(_KVFormNotFilledInRight, "The form is not filled in correctly.") \
    X(_KVBugReport, "Problem report: %s (in %s)") \
    X(_KVClosingATool, "closing %s") \
    X(_KVPanicMode, "Panic mode") \
    X(_KVStopped, "Stopped by the user") \
    X(_KVFactoryDefaults, "Factory defaults restored") \
    X(_KVHelpPagesMissing, "The help pages cannot be found. They belong in the folder \"help\" beside the program.") \
    X(_KVUserFolderUnusable, "Your folder for settings and results cannot be made or used:\r\n%s\r\n\r\nPerhaps a file stands where the folder should be, or you may not write there. Nothing is saved until the folder can be made.") \
    X(_KVSettings, "Settings") \
    X(_KVDetails, "details") \
    X(_KVStatistics, "statistics") \
    /* Progress and status messages */ \
    X(_KVDone, "Done") \
    X(_KVDoneN, "Done: %.0n") \
    X(_KVFinished, "Finished") \
    X(_KVComputed, "Computed") \
    X(_KVComputingX, "Computing %s") \
    X(_KVCreating, "creating") \
    X(_KVSaving, "Saving") \
    X(_KVZipping, "Zipping") \
    X(_KVLoadingX, "Loading %s") \
    X(_KVReadingS, "Reading %s") \
    X(_KVReadingIndex, "Reading the index") \
    X(_KVSeekingX, "Seeking %s") \
    X(_KVTryingX, "Trying %s") \
    X(_KVConvertingX, "Converting %s") \
    X(_KVFilteringX, "Filtering %s") \
    X(_KVComparingS1S2, "Comparing %s with %s") \
    X(_KVProcessingNmanyFiles, "Processing %.0n files") \
    X(_KVNTotalFilesToProcess, "%.0n files to process") \
    X(_KVIncludingNInSubFolders, "(including %.0n in sub-folders)") \
    X(_KVItemNOfNAndLineNofN, "Item %.0n of %.0n, line %.0n of %.0n") \
    X(_KVTookNMs, "Took %.0n ms") \
    X(_KVTookNSeconds, "Took %.0n seconds") \
    X(_KVTookX, "Took %s") \
    X(_KVWorkingPercent, "working percentage") \
    X(_KVFirstPass, "First pass") \
    X(_KVSecondPass, "Second pass") \
    X(_KVFrequencyInput, "Reading frequencies") \
    X(_KVFrequencySort, "Sorting by frequency") \
    X(_KVFrequencyOutput, "Writing frequencies") \
    X(_KVLinks, "Links") \
    X(_KVXSavedOK, "%s saved") \
    X(_KVXIsLoaded, "%s is loaded") \
    X(_KVFailedToReadX, "Failed to read %s") \
    X(_KVFailedToSaveX, "Failed to save %s") \
    X(_KVProblemMakingX, "Problem making the %s from %s") \
    X(_KVNBytesNotUTF8, "%s: %d bytes that are not UTF-8 read as U+FFFD") \
    X(_KVStoppedAfterNTexts, "Stopped by the user after %d of %d texts: not a complete list") \
    X(_KVCouldnTFindFileS, "Could not find %s") \
    X(_KVXReachedYourPresetLimitsY, "%s reached your preset limit (%s)") \
    X(_KVNLinesOfOutput, "%.0n lines of output") \
    /* Files, folders and batches */ \
    X(_KVFolder, "Folder") \
    X(_KVFilename, "File name") \
    X(_KVFilenames, "File names") \
    X(_KVSourceFilename, "Source file: %s") \
    X(_KVFiles, "files") \
    X(_KVTextFile, "text file") \
    X(_KVTextFiles, "text files") \
    X(_KVXTextFiles, "%s text files") \
    X(_KVSomeFiles, "some files") \
    X(_KVTheseFiles, "these files: %s") \
    X(_KVFilesNotMeetingSettings, "files not meeting the settings") \
    X(_KVFilenameNmanyLines, "%s: %.0n lines") \
    X(_KVNoFileSpecified, "No file chosen.") \
    X(_KVNoFilesToProcess, "There are no files to process.") \
    X(_KVSIsntAFolder, "%s is not a folder.") \
    X(_KVInX, "in %s") \
    X(_KVAndAllSubFolders, " and all its sub-folders") \
    X(_KVSelectFolder, "Select a folder.") \
    X(_KVChooseADestinationFolder, "Choose a destination folder.") \
    X(_KVChooseADriveAndFolder, "Choose a drive and folder.") \
    X(_KVChooseASourceTextsFolder, "Choose a folder of source texts.") \
    X(_KVSourceandDestinationMustDiffer, "The source and destination folders must differ.") \
    X(_KVXNotFoundOrFaulty, "%s was not found or is faulty.") \
    X(_KVXORYNotFoundOrFaulty, "%s or %s was not found or is faulty.") \
    X(_KVDeleteS, "delete %s") \
    X(_KVDeleteXOK, "Delete %s?") \
    X(_KVBatchXZipname, "batch_%s") \
    X(_KVPleaseConfirm, "Please confirm") \
    X(_KVSaved, "Saved") \
    X(_KVYesAsWord, "yes") \
    X(_KVNoAsWord, "no") \
    X(_KVNotAValidNumberX, "Not a valid number: %s") \
    X(_KVWordlistTXTFilenameNeeded, "Please choose an existing word-list text file.") \
    /* Why a word list could not be made */ \
    X(_KVNoTextsChosen, "No texts are chosen.") \
    X(_KVNoneOfTheTextsCouldBeRead, "None of the chosen texts could be read.") \
    X(_KVUnknownBatchModeN, "Unknown batch mode %d.") \
    X(_KVBatchFolderXCannotBeMade, "The batch folder \"%s\" cannot be made.") \
    X(_KVNoIndexOpenForTheWords, "No index is open to take the words.") \
    X(_KVIndexNotMadeInBatches, "An index is made of all the texts at once, not in batches.") \
    X(_KVListsOfKindNNotMadeFromTexts, "Word lists of kind %d are not made from texts.") \
    X(_KVTextNotReadToItsEndIndexKept, "The text could not be read to its end; the index is left as it was.") \
    X(_KVNoBatchListCouldBeSaved, "No word list could be saved into the batch folder.") \
    X(_KVWordPlugin, "Word plug-in") \
    X(_KVOutputFilenameNeeded, "Please give a name for the output file.") \
    X(_KVProblemWithXOrStopPressed, "There was a problem with %s, or Stop was pressed.") \
    X(_KVNoPreferredLanguageButSetTo, "No language is marked as the main one. The suite works in %s until you choose one.") \
    X(_KVNoFontsAvailableForLanguage, "No installed font writes %s. Install a font for it and start again.") \
    X(_KVXExistsReplaceWithNewVersion, "%s exists. Replace it with the new version?") \
    X(_KVSaveUTF8TextAsUTF16, "%s: save this UTF-8 text as UTF-16 (it is skipped in this run)?") \
    X(_KVRewriteNTextsAsUTF16, "Rewrite %.0n texts as UTF-16? Each original is kept beside it as \".original\".") \
    X(_KVZipFileWillBeInSections, "the zip file will be made in sections") \
    X(_KVZippedText, "zipped text") \
    X(_KVMergedWith, "merged with %s") \
    X(_KVImportedByUser, "%s imported by %s") \
    X(_KVimported, "imported") \
    X(_KVNManyTextFilesLoadedFrom, "%.0n text files loaded from %s") \
    X(_KVXFiltered, "%s filtered") \
    X(_KVSaveTextFileDataCanList, "(save the text file data to list them all)") \
    X(_KVMove, "Move") \
    X(_KVCopy, "Copy") \
    X(_KVVerbNounToPlace, "%s %s to %s?") \
    X(_KVTemplate, "template") \
    X(_KVTemplateNeedsHash, "The template needs a \"#\".") \
    X(_KVUseXasTemplate, "Use %s as the template?") \
    X(_KVUseXasMask, "Use %s as the mask?") \
    /* Text formats and encodings */ \
    X(_KVAnsi, "ANSI") \
    X(_KVUnicode, "Unicode") \
    X(_KVUnicodeBigEndian, "Unicode (big-endian)") \
    X(_KVUTF8, "UTF-8") \
    X(_KVHTML, "HTML") \
    X(_KVSingleByteFormat, "single-byte format") \
    X(_KVMixedTextFormats, "mixed text formats") \
    X(_KVConvertedTo, "converted to %s") \
    X(_KVIntoUnicode, "into Unicode") \
    X(_KVANoLongerCurre, "This list was saved in a format that is no longer current; it will be read as well as possible.") \
    X(_KVDocumentHeader, "Document header") \
    X(_KVCutInNTexts, "cut in %.0n texts") \
    X(_KVCRLFSWereIgnored, "(line-break differences were ignored)") \
    X(_KVTab, "tab") \
    X(_KVLineFeed, "line feed") \
    X(_KVCarriageReturn, "carriage return") \
    X(_KVSpace, "space") \
    X(_KVEnter, "<Enter>") \
    /* Notes on settings */ \
    X(_KVCurrentXSettings, "Current %s settings") \
    X(_KVLanguage, "language") \
    X(_KVLanguageUsed, "Language: %s") \
    X(_KVFontIsAndSizeIs, "Font: %s, size %.0n") \
    X(_KVSymbolsTreatedAsCharacters, "Symbols treated as word characters: %s") \
    X(_KVAllowedAtPosXOfWord, " (allowed %s)") \
    X(_KVXIncludedTF, "%s included: %s") \
    X(_KVIncludingXY, "Including %s: %s") \
    X(_KVXContainingYWillBEExcludedQ, "%s containing %s will be excluded") \
    X(_KVHyphensSeparateWords, "Hyphens separate words: %s") \
    X(_KVSentenceStartMarkedBy, "Sentence start marked by: %s") \
    X(_KVSentenceEndMarkedBy, "Sentence end marked by: %s") \
    X(_KVParagraphStartMarkedBy, "Paragraph start marked by: %s") \
    X(_KVParagraphEndMarkedBy, "Paragraph end marked by: %s") \
    X(_KVHeadingStartMarkedBy, "Heading start marked by: %s") \
    X(_KVHeadingEndMarkedBy, "Heading end marked by: %s") \
    X(_KVSectionStartMarkedBy, "Section start marked by: %s") \
    X(_KVSectionEndMarkedBy, "Section end marked by: %s") \
    X(_KVNotMarked, "not marked") \
    X(_KVTags, "tags") \
    X(_KVTagsToIgnore, "Tags to ignore") \
    X(_KVXEqualsAndSpan, "%s = %s, span %.0n") \
    X(_KVTagsToTranslateHandled, "Tags to translate handled: %.0n") \
    X(_KVTagsToKeepHandled, "Tags to keep handled: %.0n") \
    X(_KVTagsToExcludeHandled, "Tags to exclude handled: %.0n") \
    X(_KVDTagsHandled, "%.0n tags handled") \
    X(_KVTagTreatmentIs, "Tag treatment: %s") \
    X(_KVSelectingWithin, "Selecting within texts:") \
    X(_KVSelectingBetween, "Selecting between markers") \
    X(_KVKeepingX, "keeping %s") \
    X(_KVCuttingX, "cutting %s") \
    X(_KVNCut, "%.0n cut") \
    X(_KVNKept, "%.0n kept") \
    X(_KVOnlyIf, "Only if") \
    X(_KVParts, "Parts") \
    X(_KVMinimumXIs, "Minimum %s: %.0n") \
    X(_KVMaximumXIs, "Maximum %s: %.0n") \
    X(_KVMinimumFloatIs, "Minimum %s: %.3n") \
    X(_KVMaximumFloatIs, "Maximum %s: %.3n") \
    X(_KVMinX, "Minimum %s") \
    X(_KVMaxX, "Maximum %s") \
    X(_KVMeanX, "Mean %s") \
    X(_KVSDX, "Standard deviation of %s") \
    X(_KVMinFrequencyX, "minimum frequency %.0n") \
    X(_KVMaxWantedIs, "Maximum wanted: %.0n") \
    X(_KVNoLimits, "no limits") \
    X(_KVStopAt, "Stop at: %s") \
    X(_KVStopAtXBreak, "stop at a break") \
    X(_KVStopAtEndOfText, "stop at the end of the text") \
    X(_KVCaseSensitive, "Case sensitive") \
    X(_KVProcedureEquals, "Procedure: %s") \
    X(_KVPValueIs, "p value: %s") \
    X(_KVRequirementsEqX, "Requirements: %s") \
    X(_KVNumbersRemoved, "Numbers removed: %s") \
    X(_KVMinimalProcessing, "minimal processing") \
    X(_KVNmanyCharactersSavedPerEntry, "%.0n characters saved per entry") \
    X(_KVNStoplistTokensRemo, "Stop-list tokens removed: %.0n") \
    X(_KVNStoplistTypesRemov, "Stop-list types removed: %.0n") \
    X(_KVBasedOnNmanyFiles, "Based on %.0n text files") \
    X(_KVBasedOnStr, "based on %s") \
    /* Lists, columns and headings */ \
    X(_KVWordList, "word list") \
    X(_KVKelvaneList, "Kelvane %s") \
    X(_KVStatisticsList, "Statistics list") \
    X(_KVWords, "Words") \
    X(_KVTexts, "texts") \
    X(_KVTokens, "tokens") \
    X(_KVType, "Type") \
    X(_KVFrequency, "Frequency") \
    X(_KVFreq, "Freq.") \
    X(_KVFreqInX, "Freq. in %s") \
    X(_KVAlphabetical, "alphabetical") \
    X(_KVSort, "Sort") \
    X(_KVN, "N") \
    X(_KVRow, "Row") \
    X(_KVEntries, "entries") \
    X(_KVNmanyEntriesFound, "%.0n entries found") \
    X(_KVNmanyWords, "%.0n words") \
    X(_KVNmanyTexts, "%.0n texts") \
    X(_KVNmanyDeleted, "%.0n deleted") \
    X(_KVNmanyJoined, "%.0n texts joined") \
    X(_KVWordNIs, "word %.0n: %s") \
    X(_KVFirstNWords, "The first %.0n words:") \
    X(_KVNWordsInFileX, "%.0n words in %s") \
    X(_KVNValidWordsAndFreqs, "%.0n valid words and frequencies") \
    X(_KVTextX, "Text%s") \
    X(_KVWordLength, "word length") \
    X(_KVWordLengths, "Word lengths") \
    X(_KVSentences, "sentences") \
    X(_KVSentenceOnly, "sentence only") \
    X(_KVTextFileChangesNotSpecified, "The changes to make to the text files are not given.") \
    X(_KVIndex, "index") \
    X(_KVIndexFrequency, "index frequency") \
    X(_KVAddingToIndex, "Added to the index") \
    X(_KVBytePositions, "Byte positions") \
    X(_KVPositions, "Positions") \
    X(_KVPosition, "Position") \
    X(_KVSearchWord, "Search word") \
    X(_KVHits, "Hits") \
    X(_KV1hit, "1 hit") \
    X(_KVNHits, "%.0n hits") \
    X(_KVTimeLineList, "Timeline list") \
    X(_KVTimelines, "Timelines") \
    X(_KVDateSegmentHitsWordCount, "%s: %.0n hits, %.0n words") \
    X(_KVWithColumnTotals, "with column totals") \
    X(_KVNextWorksheet, "See the next worksheet: %s") \
    X(_KVPlotDetails, "plot details") \
    /* Text conversion and filtering */ \
    X(_KVConversion, "Conversion: ") \
    X(_KVFilters, "Filters: ") \
    X(_KVConvert, "Convert") \
    X(_KVConvertThem, "convert them") \
    X(_KVConvertThemPermanently, "convert them permanently") \
    X(_KVConverted, "Converted") \
    X(_KVConvertedOrNot, "converted or not") \
    X(_KVConversionInPLace, "conversion in place") \
    X(_KVAlterations, "Changes") \
    X(_KVSuccessfullyProcessed, "successfully processed") \
    X(_KVUnchanged, "unchanged") \
    X(_KVAlsoCopiedTo, "copied %s") \
    X(_KVCopyingToX, "copying to %s") \
    X(_KVConvertingIntoX, "converting into %s") \
    X(_KVAddingTxtIfNecessary, "adding .txt where needed") \
    X(_KVBuildingSubFolders, "building sub-folders") \
    X(_KVDeleteFilesContaining, "delete files containing") \
    X(_KVMoveFilesContaining, "move files containing") \
    X(_KVCopyFilesContaining, "copy files containing") \
    X(_KVAnywhereInEachText, "anywhere in each text") \
    X(_KVBeforeX, "before %s") \
    X(_KVBetweenXandY, "between %s and %s") \
    X(_KVANYINTHISLIST, "ANY IN THIS LIST") \
    X(_KVAnyOfTheItemsContainedInTheList, "any of the items in the list") \
    X(_KVFilesToAlter, "files to alter") \
    X(_KVFolderToCopy_moveTo, "folder to copy or move to") \
    X(_KVNeitherConversionNorFilteringActivated, "Neither conversion nor filtering is switched on.") \
    X(_KVExtractionStringNotSpecified, "The start and end of what to extract are not given.") \
    X(_KVMultiWordFileNeeded, "A multi-word file is needed.") \
    X(_KVMultiWordTagNeeded, "A multi-word tag is needed.") \
    X(_KVOneChangeSpecificationFailed, "The change could not be set up.") \
    X(_KVLemmaFilenameNotFound, "The lemma file was not found.") \
    X(_KVHTMLEntityFilenameNotFound, "The HTML entity file was not found.") \
    X(_KVNoBoxChecked, "No box is ticked.") \
    X(_KVNoValidColumns, "valid columns") \
    X(_KVEnterTagDividerCharacter, "Enter the character between word and tag") \
    X(_KVTagFormatWrong, "Wrong tag format in %s (%s)") \
    X(_KVIncludeXQ, "Include %s?") \
    X(_KVInsertX, "insert %s") \
    X(_KVUsingTheRule, "Using the rule") \
    X(_KVReplace, "Replace") \
    X(_KVReplaceAllSelected, "Replace all selected") \
    X(_KVSearchAndReplace, "Search and replace") \
    X(_KVCharacterEntities, "character entities") \
    X(_KVContextColonOpenQuotes, "context: \"") \
    X(_KVFromUnix, "from Unix") \
    X(_KVCodepageChange, "code-page change") \
    X(_KVOneChange, "one change") \
    X(_KVMultipleChanges, "multiple changes") \
    X(_KVCharacterReplacements, "character replacements") \
    X(_KVWordReplacements, "word replacements") \
    X(_KVfromWord_Excel_PDF_RTF, "from Word, Excel, PDF or RTF") \
    X(_KVfromTMX_format, "from TMX") \
    X(_KVFromHTMLEntities, "from HTML entities") \
    X(_KVFromColumnedText, "from columned text") \
    X(_KVExtracting, "extracting") \
    X(_KVLemmatising, "lemmatising") \
    X(_KVClearingMarkup, "clearing mark-up") \
    X(_KVAddingTXT, "adding .txt") \
    X(_KVSimplifyingXML, "simplifying XML") \
    X(_KVSwappingTagAndWord, "swapping tag and word") \
    X(_KVBracketingTagNotWord, "bracketing tagged words") \
    X(_KVSwappingUnderscoreTagAnd_Word, "word_TAG to <TAG>word") \
    X(_KVCurlyQuotesAndDashes, "straight quotes and hyphens") \
    X(_KVUnderscoreMarkupToAngleBackets, "word_TAG to word<TAG>") \
    X(_KVRemovingLineBreaks, "removing line breaks") \
    X(_KVInsertingNumbering, "inserting numbering") \
    X(_KVEncrypting, "scrambling") \
    X(_KVSRTTRanscripts, "subtitle transcripts") \
    X(_KVMLinkingMWUsWithX, "linking multi-word units") \
    X(_KVMultiWordSearch, "multi-word search") \
    X(_KVCapitalising, "upper case") \
    X(_KVLOwercase, "lower case") \
    X(_KVTitlecase, "title case") \
    X(_KVEndOfTextSeparatorMustntStartWild, "The end-of-text separator must not start with #, *, ? or ^.") \
    X(_KVChooseAnEndOfTextSeparator, "Choose an end-of-text separator.") \
    /* Characters and n-grams */ \
    X(_KVCode, "Code") \
    X(_KVCharacter, "Character") \
    X(_KVCharacters, "characters") \
    X(_KVQ, "Replacement") \
    X(_KVChargram, "Chargram") \
    X(_KVChargrams, "chargrams") \
    X(_KVPosition1, "1st") \
    X(_KV2nd, "2nd") \
    X(_KV3rd, "3rd") \
    X(_KV4th, "4th") \
    X(_KV5th, "5th") \
    X(_KV6th, "6th") \
    X(_KV7th, "7th") \
    X(_KV8th, "8th") \
    X(_KVLetter, "letter") \
    X(_KVDigit, "digit") \
    X(_KVPunctuation, "punctuation") \
    X(_KVWordInitial, "word-initial") \
    X(_KVWordMedial, "word-medial") \
    X(_KVWordFinal, "word-final") \
    X(_KVNAnomalousCharacters, "%.0n anomalous characters") \
    X(_KVNoAnomalies, "anomalies") \
    X(_KVAnalyse, "Analyse") \
    /* Key words, relationships and databases */ \
    X(_KVKeywords, "key words") \
    X(_KVKeyWordList, "key-word list") \
    X(_KVKeyWordDatabase, "key-word database") \
    X(_KVKWDB, "KWDB") \
    X(_KVKeywordLinks, "key-word links") \
    X(_KVReferenceCorpus, "Reference corpus") \
    X(_KVStudyWordlist, "Study word list") \
    X(_KVSourceText, "Source text") \
    X(_KVBIC_Score, "BIC score") \
    X(_KVLogRatio, "log ratio") \
    X(_KVTextDispersion, "text dispersion") \
    X(_KVDispersion, "dispersion") \
    X(_KVPercentWordsFoundInRefCorpus, "%.2n%% of the words were found in the reference corpus") \
    X(_KVAnyWordsNotPresentInXPercentOfTextFilesIgnored, "Any word found in fewer than %.0n of the %.0n texts (%.2n%%) will be ignored. To keep rarer words, lower the minimum percentage of texts in the key-words settings.") \
    X(_KVPercentKWsIgnoredforConsistency, "%.2n%% of the key words were ignored (found in under %.2n%% of the texts)") \
    X(_KVNegativeKWsExcludedIs, "Negative key words excluded: %s") \
    X(_KVNmanyRemovedBelowBIC, "some removed below the BIC threshold") \
    X(_KVDatabaseNTotalFiles, "Database of %.0n text files") \
    X(_KVMinimumKWSPerTextForDatabase, "Minimum key words per text: %.0n") \
    X(_KVMinimumTextsForDatabase, "Minimum texts: %.0n") \
    X(_KVAssociateProcedure, "Associate procedure: %s") \
    X(_KVMinimumAssociateStrength, "Minimum associate strength: %.2n") \
    X(_KVMinimumAssociateTextsForDatabase, "Minimum associate texts: %.0n") \
    X(_KVXKWsInDatabase, "%.0n key words in the database") \
    X(_KVNoWordKeyInEnoughTextsForDatabase, "No word is key in enough texts for a database.") \
    X(_KVOtherDatabaseOfAnotherLanguage, "The other database is of another language.") \
    X(_KVAssociates, "associates") \
    X(_KVAssociatesOfS, "Associates of %s") \
    X(_KVStrength, "Strength") \
    X(_KVXStrength, "%s strength") \
    X(_KVRelationships, "relationships") \
    X(_KVCollocate, "collocate") \
    X(_KVCollocates, "collocates") \
    X(_KVCollocatesOfX, "Collocates of %s") \
    X(_KVCollocateRelationship, "Collocate relationship") \
    X(_KVCollocateHorizonsXToY, "Collocate horizons: %s to %s") \
    X(_KVContextWordHorizonsXToY, "Context-word horizons: %s to %s") \
    X(_KVL, "L") \
    X(_KVR, "R") \
    X(_KVJoint, "Joint") \
    X(_KVOverlap, "overlap") \
    X(_KVToLeftAndRight, "to left and right") \
    X(_KVOnlyToTheRight, "only to the right") \
    X(_KVOmitIfWord1Word2, "pairs of a word with itself omitted") \
    X(_KVShowPairsBothWays, "pairs shown both ways") \
    X(_KVDiceCoefficientIs, "Words tested: %.0n in the first pass, %.0n in the second; minimum frequency %.0n; Dice coefficient %.3n") \
    X(_KVCannotComputeXIfLangsDiffer, "Cannot compute %s when the languages differ.") \
    X(_KVKeyWordsNotFullLemmaProcessing, "Some forms joined under a lemma head word were left out of the key words because full lemma processing is off. Switch it on in the word-list settings to count each form with its head word.") \
    X(_KVKeyWordsFoundLessThanNPercentMatches, "Only %.0n%% of the words of the study list were found in the reference corpus. The reference corpus may not suit these texts (another language, another spelling or another kind of text).") \
    X(_KVNotAValidKelvaneFileX, "%s is not a stored result of the Kelvane suite.") \
    X(_KVWrongToolForFileX, "%s was made by another tool, or is damaged, and cannot be read here.") \
    X(_KVDetailedConsistencyList, "detailed consistency list") \
    X(_KVConsistency, "consistency") \
    X(_KVStopList, "stop list") \
    X(_KVStopListItems, "stop-list items") \
    X(_KVStopListWords, "stop-list words") \
    X(_KVNumbers, "numbers") \
    X(_KVNManyLemmaForms, "%.0n lemma forms") \
    X(_KVTwinspotAnalysis, "Twinspot analysis") \
    X(_KVTwinspotEmptyFile, "%s holds no words: the file is empty.") \
    X(_KVTwinspotNotText, "%s does not look like a text file: its lines hold control characters. Choose a word list saved as text, with a word, a tab and its frequency on each line.") \
    X(_KVTwinspotAllBeforeStartRow, "All %.0n lines of %s come before the start row %.0n, so no word was read. Choose an earlier start row.") \
    X(_KVTwinspotNoFrequencyColumn, "%s has no frequency column: column %.0n holds the words, but no line has a column after it. Each line needs a word, a tab and its frequency.") \
    X(_KVTwinspotNoneWithStartLetters, "None of the %.0n words of %s begins with one of the letters \"%s\" (\"only words starting with\" is ticked, and case counts). Change the letters or untick the box.") \
    X(_KVTwinspotAllFilteredOut, "None of the %.0n words of %s has %.0n to %.0n letters and a frequency from %.0n to %.0n. Lower the minimum word length or widen the frequencies.") \
    X(_KVTwinspotInvalidNumberAt, "%s, row %.0n: \"%s\" is no number; the word \"%s\" is taken with frequency 0") \
    X(_KVTwinspotMoreInvalidNumbers, "%.0n more rows of %s had no valid number as their frequency.") \
    X(_KVTwinspotStoppedAfter, "Stopped by the user after %.0n of %.0n words: %.0n lines of output saved") \
    /* Zudoverance, clusters and plots */ \
    X(_KVZudoverance, "zudoverance") \
    X(_KVZudoveranceList, "zudoverance list") \
    X(_KVZudoverancingX, "Zudoverancing %s") \
    X(_KVNTextsContainX, "%.0n texts contain the search words") \
    X(_KVNTextsDoNotContainX, "%.0n texts do not contain the search words") \
    X(_KVNmanyXFoundForXPercent, "%.0n found (%.2n%%)") \
    X(_KVTextsNString, "texts %s") \
    X(_KVSearchWordsNString, "search words %s") \
    X(_KVSearchCopyProblem, "Problem copying a search result") \
    X(_KVContextPlain, "Context words") \
    X(_KVExcluding, "Excluding") \
    X(_KVClusters, "clusters") \
    X(_KVClusterSize, "cluster size") \
    X(_KVXWordClusters, "word clusters") \
    X(_KVXtoYWordClusters, "%.0n- to %.0n-word clusters") \
    X(_KVProcessingNRelatedClusters, "Processing %.0n related clusters (%.0n to %.0n words)") \
    X(_KVPhraseFrames, "phrase frames") \
    X(_KVSecondsPerWord, "seconds per word") \
    X(_KVPatterns, "Patterns") \
    X(_KVPlots, "plots") \
    X(_KVGaps, "Gaps") \
    /* Pair finder */ \
    X(_KVRules, "Rules") \
    X(_KVInsertionDeletionRule, "Insertion or deletion rule: %s") \
    X(_KVSwappedLetterRule, "Swapped-letter rule: %s") \
    X(_KV1LetterDifferenceRule, "One-letter difference rule: %s") \
    X(_KVAnagramsRule, "Anagrams rule: %s") \
    X(_KVEndLettersToIgnore, "End letters to ignore: %s") \
    X(_KVMinimumMatchLetters, "Letters to ignore at start of word: %.0n") \
    X(_KVMinimumLengthLetters, "Minimum length (letters): %.0n") \
    X(_KVDisregardingFirstNLetters, "Disregarding the first %.0n letters") \
    X(_KVCheckingAllWords, "Checking all words") \
    X(_KVCheckingAllWordsBeginningWith, "Checking words beginning with %s") \
    X(_KVMaxFreqFor1LetterDifference, "Maximum frequency for a one-letter difference: %.0n") \
    /* Languages */ \
    X(_KVSelectOneLanguage, "select one main language") \
    X(_KVSaveSelectionFirst, "save the selection first") \
    X(_KVCreateNewLanguageBasedOn, "Create a new language based on %s?") \
    X(_KVNewLanguageBasedOn, "New language based on locale %d") \
    X(_KVLanguageFonts, "Fonts for %s (locale %d):") \
    /* File utilities */ \
    X(_KVChunk, "Chunk") \
    X(_KVLineNtoN, "lines %.0n to %.0n") \
    X(_KVDChunksCreatedInS, "%.0n chunks created in %s") \
    X(_KVCuttingXIntoChunksInY, "Cutting %s into chunks in %s") \
    X(_KVRestoringXFromChunksInY, "Restoring the file cut into chunks from %s, in %s") \
    X(_KVChunksRestoredAs, "Chunks restored as %s") \
    X(_KVProblemRestoring, "Problem restoring %s") \
    X(_KVFileIsntBiggerThanChunkSize, "The file is not bigger than the chunk size.") \
    X(_KVFileHasaHole, "%s has a hole") \
    X(_KVHasaHoleAtBytes, " has a hole at byte %.0n") \
    X(_KVSSkipped, "%s skipped") \
    X(_KVSDeleted, "%s deleted") \
    X(_KVSDeletedAsZeroSize, "%s deleted (zero size)") \
    X(_KVSHasZeroSize, "%s has zero size") \
    X(_KVWithoutHoles, "without holes") \
    X(_KVSNotRenamed, "%s not renamed") \
    X(_KVPerfectDuplicates, "Perfect duplicates") \
    X(_KVS1S2Differ, "%s and %s differ") \
    X(_KVFirstXPercentMatch, "first %.2n%% match") \
    X(_KVSameFileUnderTwoNames, "%s and %s are one and the same file") \
    X(_KVDeleteFileQ, "Delete %s?") \
    X(_KVNFilesDeleted, "%.0n files deleted") \
    X(_KVNFilesNotDeleted, "%.0n files could not be deleted:") \
    X(_KVSHasHoleAtNDeleteIt, "%s has a hole at %d%%.\r\n%s\r\nDelete it?") \
    X(_KVSNotDeleted, "%s could not be deleted") \
    X(_KVNFilesGetDateFromName, "%.0n files will get the date read from their names as their date. Go on?") \
    X(_KVDateNotSetS, "date not set: %s") \
    X(_KVNotDoneNTargetTaken, "Not done: %.0n (a file of that name is already there, or the name cannot be used)") \
    X(_KVMasksMayNotNameFolders, "File specifications may not name folders (\"/\" or \"..\"): %s") \
    X(_KVSCannotBeReadS, "%s cannot be read: %s") \
    X(_KVDateFormatMayNotHoldS, "The date format may not hold \"/\" or control characters: %s") \
    X(_KVSCannotBeSavedS, "%s cannot be saved: %s") \
    X(_KVSplitStoppedNofNS, "Stopped: %.0n of %.0n pieces could not be written: %s") \
    X(_KVNPiecesNotReplaced, "%.0n pieces were not written: a file of that name is already there") \
    X(_KVSSkippedS, "skipped %s: %s") \
    X(_KVOldAndNewNamesListedInS, "The old and new names are listed in %s.") \
    X(_KVSNotCopiedS, "%s was not copied: %s") \
    X(_KVXIsEmpty, "%s is empty.") \
    X(_KVByteNNotInCodePageN, "byte %d (from 0) is not a character of code page %d") \
    X(_KVReadsAsSNotCodePageN, "it reads as %s (%d%% sure), not as a text of code page %d") \
    X(_KVMakeFolderSQ, "The folder %s does not exist.\r\nYes makes it (with any folders above it that are missing) and goes on; No stops here.") \
    X(_KVFolderSNotFound, "Folder not found: %s") \
    X(_KVNoFileFound, "No file found; nothing to report.") \
    X(_KVAreYouSureYouWantToS, "Are you sure you want to %s?") \
    /* end of the list */

// clang-format on

// Strings declared beside the dialogs that show them (kv_result_dialogs.h).
extern const QString _KVKeyWordsNotFullLemmaProcessing;
// These declarations come before the expansion below, and that order gives those const definitions
// external linkage so other files can reach them. A namespace-scope const object defined without
// an earlier extern declaration has internal linkage. Each declared id is also a line of the list,
// so it is defined exactly once below, with the same early priority as all the others.
extern const QString _KVKeyWordsFoundLessThanNPercentMatches;
// Order matters here: a later extern redeclaration follows the linkage the name already has, so
// moving these lines below the expansion would leave the definitions internal rather than causing
// a compile error.
extern const QString _KVNotAValidKelvaneFileX;
extern const QString _KVWrongToolForFileX;

// Constructed before the default-priority globals of every other file.
#define KV_DEFINE_STRING(id, text)                                                                           \
    const QString id __attribute__((init_priority(200))) = QStringLiteral(text);
// Each list line becomes one definition. For example, X(_KVTotalN, "Total: %.0n") expands to const
// QString _KVTotalN __attribute__((init_priority(200))) = QStringLiteral("Total: %.0n");.
// QStringLiteral builds the UTF-16 data at compile time, so escapes such as \r\n and \" in the
// texts become real CR, LF and quote characters. Markers like %s, %d and %.0n are stored exactly
// as written, since nothing here formats them. Priority 200 lies in the allowed range of 101 to
// 65535, where lower values run sooner. If the same identifier appears twice in the list, the
// second definition is a redefinition and the build stops.
KV_RESOURCE_STRINGS(KV_DEFINE_STRING)
#undef KV_DEFINE_STRING

namespace kv {

namespace {
// The #id operator turns the identifier into a narrow literal, for example "_KVYes". Placing the
// empty u"" before it makes the concatenated literal a char16_t one, u"_KVYes", which matches the
// UTF-16 text a QString holds. The second half stores the global's address, not a copy of its
// text. Taking that address does not depend on whether the QString has been constructed yet, but
// reading through it does.
#define KV_STRING_ENTRY(id, text) { u"" #id, &id },
// The array gets one element per list line, in list order, and its size is deduced from the
// expansion. With the list as written, the first entry pairs u"_KVYes" with the address of _KVYes,
// which holds "Yes". The array sits in an unnamed namespace, so no other file can name it
// directly, and resourceStrings is the only way out.
const ResourceString catalogue[] = { KV_RESOURCE_STRINGS(KV_STRING_ENTRY) };
#undef KV_STRING_ENTRY
} // namespace

// Returns a read-only view of the whole catalogue rather than a copy. The array has static
// storage, so the span stays valid for the life of the program. Callers can search it by
// identifier spelling, for example u"_KVNo", and follow the stored address to the current text
// "No".
std::span<const ResourceString> resourceStrings()
{
    // The built-in array converts directly to a dynamic-extent span whose size equals the number
    // of list entries, so adding or removing a list line changes the reported size without any
    // other edit.
    return catalogue;
}

} // namespace kv
