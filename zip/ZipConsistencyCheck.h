// The checks made while reading an archive, as bits of one word of checks to
// skip: the archive's directory keeps the word, and the local-header read is
// handed it.
#pragma once

namespace ZipConsistency {

enum Check : int {
    checkNone = 0,
    checkCRC = 0x0001,
    checkLocalMethod = 0x0002,
    checkLocalSizes = 0x0004,
    checkLocalCRC = 0x0008,
    checkLocalFlag = 0x0010,
    checkDataDescriptor = 0x0100,
    checkVolumeEntries = 0x0200,
    checkDecryptionVerifier = 0x0400,
};

// Checks 256 and 512 are off unless asked for.
constexpr int kDefaultIgnoredChecks = checkDataDescriptor | checkVolumeEntries;

constexpr bool IsCheckOn(int ignoredChecks, int check) { return (ignoredChecks & check) == 0; }

} // namespace ZipConsistency
