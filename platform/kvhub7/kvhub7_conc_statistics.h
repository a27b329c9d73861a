#pragma once
// The statistics settings a zudoverance keeps in bytes 1712-1722 of its
// settings record (TConcSettingsRec32::reserved1712), read and written by
// offset so that the record's layout stays as stored:
//
//   1712 byte   smallest cluster length (0: never set; the defaults hold)
//   1713 byte   largest cluster length
//   1714 byte   cluster horizon, left (words)
//   1715 byte   cluster horizon, right
//   1716 byte   a collocate's minimum length (characters)
//   1717 byte   bit 0: search words merged for collocates
//   1718 Int16  a cluster's minimum frequency
//   1720 Int16  a collocate's minimum frequency (its total)
//   1722 byte   a collocate's minimum number of texts
#include "kvhub7_records.h"

#include <cstdint>

struct TConcStatisticsSettings {
    uint8_t clusterSmallest = 2;
    uint8_t clusterLargest = 3;
    uint8_t clusterLeft = 5;
    uint8_t clusterRight = 5;
    uint8_t collocateMinLength = 1;
    uint8_t collocateOptions = 0;
    int16_t clusterMinFrequency = 2;
    int16_t collocateMinFrequency = 1;
    uint8_t collocateMinTexts = 1;
};

inline constexpr uint8_t kCollocatesMergeSearchWords = 1;

TConcStatisticsSettings ConcStatisticsSettings(const TConcSettingsRec32& settings);
void SetConcStatisticsSettings(TConcSettingsRec32& settings, const TConcStatisticsSettings& values);
