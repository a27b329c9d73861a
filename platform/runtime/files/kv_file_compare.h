#pragma once
// Comparing two files (docs/formats.md, "Comparing two files").
//
//     TFileComparer cmp;
//     cmp.FileName1 = a; cmp.FileName2 = b;
//     cmp.IgnoreLineBreakDifferences = true;
//     if (cmp.Compare()) ... cmp.PercentMatching(), cmp.SameContents ...
//
// The files are streamed, never loaded whole, so files of any size take constant memory.
// Two names that lead to one file (same path, another spelling, a link, a hard link: same
// device and inode) are reported as SameFile, and then none of the four "same" flags is set:
// a file is never its own duplicate.
#include <QString>

#include <cstdint>

class TFileComparer {
public:
    QString FileName1;
    QString FileName2;
    // The further option: CR LF, lone CR and LF count as one line break.
    bool IgnoreLineBreakDifferences = false;

    // Compares the two files. False (and `error` says why) when either cannot be read; the
    // results are then all false and the percentage 0.
    bool Compare(QString* error = nullptr);

    // Share of the contents that agree: the bytes both files share from their start, times
    // 100, over the longer length (after folding line breaks when the option is on). Two
    // empty files agree 100 %.
    float PercentMatching() const { return percent_; }

    bool SameFile = false;
    bool SameSize = false;
    bool SameContents = false;
    bool SameAttributes = false; // the permission bits
    bool SameDateTime = false; // last write, to the second
    // True when the bytes differ only in their line breaks and the option is on.
    bool LineBreaksIgnored = false;

private:
    float percent_ = 0;
};
