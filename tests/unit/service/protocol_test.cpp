/*
 * Pins the binary layout of the request records and the length that goes with each control code.
 * Layout is measured, not computed: a field is filled with 0xFF in a zeroed record, and the
 * positions of the bytes that changed are compared with the expected offset and size. Separate
 * tests fix the byte order of stored numbers and the table of codes, whose lengths have to agree
 * with the record sizes checked here.
 */
#include "protocol/ZscProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quvo {
namespace {

// Sets every byte of one field to 0xFF in a zeroed record and reports which bytes of the
// record changed: exactly the field's documented place, nothing else.
template <typename Record, typename Set>
std::vector<size_t> ChangedBytes(Set set) {
    Record record;
    // memset clears padding bytes too, so a non-zero byte found later can only come from `set`.
    std::memset(&record, 0, sizeof record);
    set(record);
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    std::vector<size_t> changed;
    // Indices are collected in ascending order, which the comparison with Range relies on.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            changed.push_back(i);
        }
    }
    return changed;
}

// The expected counterpart of ChangedBytes: Range(612, 4) gives 612, 613, 614, 615.
std::vector<size_t> Range(size_t offset, size_t size) {
    std::vector<size_t> range;
    for (size_t i = 0; i < size; ++i) {
        range.push_back(offset + i);
    }
    return range;
}

// Builds one FieldCase. `size` is only the expectation; the bytes filled come from sizeof
// r.member, so a member of another width yields a longer or shorter index list. As `member` is
// pasted behind `r.`, array elements and nested members work as well.
#define FIELD(Record, member, offset, size)                                        \
    {                                                                              \
#Record "." #member, offset, size,                                         \
            ChangedBytes < Record>([](Record& r) {                                 \
                std::memset(static_cast<void*>(&r.member), 0xFF, sizeof r.member); \
            })                                                                     \
    }

struct FieldCase {
    const char* name;
    size_t offset;
    size_t size;
    // Positions measured while the table is being built; the test loop only compares them.
    std::vector<size_t> changed;
};

TEST(ZscProtocolTest, EveryFieldLiesWhereTheDriverInterfacePutsIt) {
    // The first and last volumePaths elements pin the array's stride: element 25 starts at 4 + 25
    // * 520 = 13004 and ends where drives begins, at 13524.
    const FieldCase cases[] = {
        FIELD(MountRequest, returnCode, 0, 4),
        FIELD(MountRequest, driverFields, 4, 12),
        FIELD(MountRequest, volumePath, 16, 520),
        FIELD(MountRequest, password, 536, 72),
        FIELD(MountRequest, cachePassword, 608, 4),
        FIELD(MountRequest, driveNumber, 612, 4),
        FIELD(MountRequest, bytesPerSector, 616, 4),
        FIELD(MountRequest, readOnly, 620, 4),
        FIELD(MountRequest, removable, 624, 4),
        FIELD(MountRequest, exclusiveAccess, 628, 4),
        FIELD(MountRequest, useMountManager, 632, 4),
        FIELD(MountRequest, preserveTimestamps, 636, 4),
        FIELD(MountRequest, systemEncryptionScope, 640, 4),
        FIELD(MountRequest, systemEncryptionDisk, 644, 4),
        FIELD(MountRequest, reserved648, 648, 4),
        FIELD(MountRequest, protectHiddenVolume, 652, 4),
        FIELD(MountRequest, protectedVolumePassword, 656, 72),
        FIELD(MountRequest, reserved728, 728, 8),
        FIELD(MountRequest, headerOffset, 736, 8),
        FIELD(UnmountRequest, driveNumber, 0, 4),
        FIELD(UnmountRequest, ignoreOpenFiles, 4, 4),
        FIELD(UnmountRequest, driverField, 8, 4),
        FIELD(UnmountRequest, returnCode, 12, 4),
        FIELD(MountedList, driveMask, 0, 4),
        FIELD(MountedList, volumePaths[0], 4, 520),
        FIELD(MountedList, volumePaths[25], 4 + 25 * 520, 520),
        FIELD(MountedList, drives, 13524, 416),
        FIELD(PartitionInfoRequest, devicePath, 0, 520),
        FIELD(PartitionInfoRequest, information.partitionLength, 528, 8),
        FIELD(PartitionInfoRequest, information, 520, 32),
        FIELD(LinkRequest, linkPath, 0, 520),
        FIELD(LinkRequest, target, 520, 520),
        FIELD(LabelRequest, driveNumber, 0, 4),
        FIELD(LabelRequest, codePage, 4, 4),
        FIELD(LabelRequest, label, 8, 64),
    };
    for (const FieldCase& field : cases) {
        EXPECT_EQ(field.changed, Range(field.offset, field.size)) << field.name;
    }
    // Sizes catch tail bytes that no row covers: information ends at 520 + 32 = 552, yet
    // PartitionInfoRequest must be 560 long.
    EXPECT_EQ(sizeof(MountRequest), 744u);
    EXPECT_EQ(sizeof(UnmountRequest), 16u);
    EXPECT_EQ(sizeof(MountedList), 13940u);
    EXPECT_EQ(sizeof(PartitionInfoRequest), 560u);
    EXPECT_EQ(sizeof(LinkRequest), 1040u);
}

TEST(ZscProtocolTest, NumbersAreLittleEndianOnTheWire) {
    MountRequest request{};
    // Each byte has a different value, so any reordering shows: the lowest, 0x01, must land at 736
    // and the highest, 0x08, at 743.
    request.headerOffset = 0x0807060504030201ull;
    request.driveNumber = 0x0D0C0B0Au;
    uint8_t bytes[sizeof request];
    // Copied as it lies in memory, without conversion, so the test holds only where the host
    // itself stores numbers little-endian.
    std::memcpy(bytes, &request, sizeof request);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bytes[736 + i], i + 1);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes[612 + i], 0x0A + i);
    }
}

TEST(ZscProtocolTest, RecordLengthOfEachCode) {
    // Known codes are not one unbroken range: 0x222008 lies between two of them and must still be
    // refused.
    const struct {
        uint32_t code;
        bool known;
        uint32_t length;
    } cases[] = {
        {0x222004, true, 4},     {0x22200C, true, 744},  {0x222010, true, 16}, {0x222014, true, 16},
        {0x222018, true, 13940}, {0x222020, true, 4},    {0x222024, true, 4},  {0x222028, true, 4},
        {0x222038, true, 560},   {0x222044, true, 1040}, {0x222080, true, 72}, {0x72018, false, 0},
        {0x72004, false, 0},     {0x222008, false, 0},   {0, false, 0},
    };
    for (const auto& test : cases) {
        uint32_t length = 0;
        EXPECT_EQ(ZscRecordLength(test.code, length), test.known) << std::hex << test.code;
        // For an unknown code only the false result counts; nothing is asked of `length`.
        if (test.known) {
            EXPECT_EQ(length, test.length) << std::hex << test.code;
        }
    }
}

}  // namespace
}  // namespace quvo
