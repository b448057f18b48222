// Which USB card reader carries each drive letter.
#include "platform/base/messages.h"
#include "platform/base/trace.h"
#include "platform/system/volumes.h"
#include "tests/support/fake_volumes.h"
#include "tools/CardReaderDetection.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

using namespace rovana::test;
using namespace tools;

TEST(CardReaderDetection, ParseUsbIds)
{
    // Each case is a device id and the vendor and product text expected from it; an empty
    // expectation means the buffer stays empty.
    struct {
        const wchar_t* id;
        const wchar_t* vendor;
        const wchar_t* product;
    } cases[] = {
        { L"USB\\VID_0BDA&PID_0158\\2006", L"0BDA", L"0158" },
        { L"USB\\VID_058F&PID_6387\\0", L"058F", L"6387" },
        { L"USB\\VID_1B1C&PID_1A0E&MI_01\\6&2C1D", L"1B1C", L"1A0E" },
        { L"USB\\VID_0001&VID_0002&PID_0003", L"0002", L"0003" },          // a later token wins
        { L"USB#VID_0BDA#PID_0158", L"0BDA", L"0158" },
        { L"USB\\vid_0bda&pid_0158", L"", L"" },                            // prefixes are case-sensitive
        { L"USB\\VID_0123456789&PID_0158", L"", L"0158" },                  // ten characters: not an id
        { L"USB\\VID_012345678&PID_", L"012345678", L"" },
        { L"SD\\CARD", L"", L"" },
    };
    for (const auto& c : cases) {
        // Zeroed buffers make a field the parser leaves alone read as an empty string.
        wchar_t vendor[usb_id_text_size] = {}, product[usb_id_text_size] = {};
        ParseUsbIds(c.id, vendor, product);
        EXPECT_STREQ(vendor, c.vendor) << c.id;
        EXPECT_STREQ(product, c.product) << c.id;
    }
    // The trace collected while `trace` lives must show the vid, pid and mi fields of one parse,
    // each indented eight spaces.
    platform::TraceCapture trace;
    wchar_t vendor[usb_id_text_size] = {}, product[usb_id_text_size] = {};
    ParseUsbIds(L"USB\\VID_1B1C&PID_1A0E&MI_01\\6", vendor, product);
    EXPECT_TRUE(trace.contains("        vid: \"1B1C\"\n"));
    EXPECT_TRUE(trace.contains("        pid: \"1A0E\"\n"));
    EXPECT_TRUE(trace.contains("        mi: \"01\"\n"));

    struct {
        const wchar_t* text;
        int value;
    } hex[] = { { L"058F", 0x058F }, { L"6387", 0x6387 }, { L"", 0 }, { L"G1", 0 }, { L"12G", 0x12 }, { L"0bda", 0xBDA } };
    for (const auto& h : hex)
        EXPECT_EQ(ReadHexId(h.text), h.value) << h.text;
}

TEST(CardReaderDetection, ScansTheRemovableDrives)
{
    FakeMachine fake;
    // Letters follow the device names. D: a laptop's SD slot (not on USB);
    // E: sdb1 has no node (an empty slot that cannot be opened); F: the
    // camera's reader; G: a composite device.
    fake.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line(),
        FakeMachine::sdd1_line(), FakeMachine::sd_slot_line() });
    // The last argument, "01", is the interface later expected in the trace as mi.
    fake.make_composite("1-3", "AC1234", "01");
    // Only these three get device nodes, so sdb1 (E:) cannot be opened.
    for (const char* node : { "sdc1", "sdd1", "mmcblk0p1" })
        fake.add_device_node(node);
    platform::VolumeTable table(fake.roots());
    platform::ScopedSystemVolumeTable scoped(table);

    // Starting every entry at -1 lets the checks below prove the scan wrote each letter, including
    // 0 for drives without a USB reader.
    int vendors[drive_letter_count], products[drive_letter_count];
    std::fill(std::begin(vendors), std::end(vendors), -1);
    std::fill(std::begin(products), std::end(products), -1);
    platform::TraceCapture trace;
    EXPECT_TRUE(ScanRemovableUsbDrives(vendors, products));
    for (int i = 0; i < drive_letter_count; ++i) {
        char letter = static_cast<char>('A' + i);
        // Only F (the camera's reader) and G (the composite device) carry ids; D, E and every
        // letter without a drive must be 0.
        int vendor = letter == 'F' ? 0x058F : letter == 'G' ? 0x1B1C : 0;
        int product = letter == 'F' ? 0x6387 : letter == 'G' ? 0x1A0E : 0;
        EXPECT_EQ(vendors[i], vendor) << letter;
        EXPECT_EQ(products[i], product) << letter;
    }
    // D: and E: are traced too, even though they yield no ids.
    for (const char* line : { "Drive D:\n", "Drive E:\n", "Drive F:\n", "Drive G:\n", "        mi: \"01\"\n" })
        EXPECT_TRUE(trace.contains(line)) << line << " in " << trace.text();
    // A null vendor array makes the scan fail.
    EXPECT_FALSE(ScanRemovableUsbDrives(nullptr, products));

    // Starting at 7 lets the loop below show that a failed lookup leaves both outputs untouched.
    int vendor = 7, product = 7;
    EXPECT_TRUE(ScanAllUsbDrives(L'G', &vendor, &product));
    EXPECT_EQ(vendor, 0x1B1C);
    EXPECT_EQ(product, 0x1A0E);
    // D is not on USB, E has no node, and Q has no drive at all.
    for (wchar_t letter : { L'D', L'E', L'Q' }) {
        vendor = product = 7;
        EXPECT_FALSE(ScanAllUsbDrives(letter, &vendor, &product)) << static_cast<char>(letter);
        EXPECT_EQ(vendor, 7);
        EXPECT_EQ(product, 7);
    }

    // Only the SD slot, which is not on USB: nothing found.
    fake.mount({ FakeMachine::root_line(), FakeMachine::sd_slot_line() });
    // rescan rereads the mounts, now only the root and the SD slot.
    table.rescan();
    EXPECT_FALSE(ScanRemovableUsbDrives(vendors, products));
    // Even when nothing is found, every entry is reset to 0 rather than keeping the earlier
    // results.
    EXPECT_TRUE(std::all_of(std::begin(vendors), std::end(vendors), [](int v) { return v == 0; }));
}

TEST(CardReaderDetection, LogicalDriveStrings)
{
    FakeMachine fake;
    // D: and E: are listed: two entries of "X:\" plus a null each, plus the final null, make 9
    // characters.
    fake.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line() });
    platform::VolumeTable table(fake.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    wchar_t buffer[16];
    std::wmemset(buffer, L'x', 16);
    // A missing or too small buffer returns the size needed, final null included, and writes
    // nothing, as buffer[0] staying 'x' shows.
    EXPECT_EQ(GetLogicalDriveStringsW(0, nullptr), 9u);
    EXPECT_EQ(GetLogicalDriveStringsW(8, buffer), 9u);
    EXPECT_EQ(buffer[0], L'x');
    // When it fits, the result is the length without the final null: 8.
    EXPECT_EQ(GetLogicalDriveStringsW(16, buffer), 8u);
    EXPECT_EQ(std::wstring(buffer, 9), std::wstring(L"D:\\\0E:\\\0\0", 9));
}

TEST(CardReaderDetection, UnitMasksAndTheUnusedDecoders)
{
    // The lowest set bit picks the letter: 0x4 (bit 2) is C, 0x6 (bits 1 and 2) is B; 0, and masks
    // with only bits past Z's bit 25, give '?'.
    EXPECT_EQ(UnitMaskToDriveLetter(0x4), L'C');
    EXPECT_EQ(UnitMaskToDriveLetter(0x6), L'B');
    EXPECT_EQ(UnitMaskToDriveLetter(0), L'?');
    EXPECT_EQ(UnitMaskToDriveLetter(0xFC000000), L'?');
    // Registration reports success even with a null handle.
    EXPECT_TRUE(RegisterUsbDeviceNotification(nullptr));

    DEV_BROADCAST_VOLUME volume;
    // Bit 4 is the fifth letter, E.
    volume.dbcv_unitmask = 0x10; // E
    LPARAM header = reinterpret_cast<LPARAM>(&volume);
    wchar_t letter = 0;
    platform::TraceCapture trace;
    EXPECT_TRUE(DecodeVolumeArrival(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, header, &letter));
    EXPECT_EQ(letter, L'E');
    EXPECT_TRUE(trace.contains("DBT_DEVICEARRIVAL - E\n"));
    EXPECT_TRUE(DecodeVolumeRemoval(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, header, &letter));
    EXPECT_TRUE(trace.contains("DBT_DEVICEREMOVECOMPLETE - E\n"));
    // Arrival decodes only DBT_DEVICEARRIVAL under WM_DEVICECHANGE.
    EXPECT_FALSE(DecodeVolumeArrival(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, header, &letter));
    EXPECT_FALSE(DecodeVolumeArrival(WM_PAINT, DBT_DEVICEARRIVAL, header, &letter));
    // With this device type the header is refused even for a proper arrival.
    volume.dbcv_devicetype = 5;
    EXPECT_FALSE(DecodeVolumeArrival(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, header, &letter));
}

} // namespace
