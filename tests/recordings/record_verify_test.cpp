// The signature check of a recording: files signed by an independent python
// signer (its own box walk, a pure-python zero-state MD5 and pow), damaged
// one byte at a time, in awkward places, and without a key.
#include "recordings/DataDirStruct.h"

#include "recordings/CameraModel.h"
#include "recordings/Md5.h"
#include "recordings/RecordVerify.h"
#include "recordings/Rsa64.h"

#include "platform/system/registry.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include "tests/recordings/support/HashReference.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using B = rovana::test::Mp4Builder;
using Key = DataDirStruct::Key;
using rovana::test::HashReference;
using rovana::test::ModelScope;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

// Family A is set for every VerifyRecordTest through m_family. Family B is used where the
// rear-file fallback must not happen.
constexpr int kFamilyA = CAMERA_MODEL_QUENDA;
constexpr int kFamilyB = CAMERA_MODEL_WEXA;

std::wstring W(const fs::path& p) { return platform::from_utf8(p.string()); }

// The verification key setting; nullopt removes a value.
void SetKeySetting(std::optional<std::wstring> n, std::optional<std::wstring> d)
{
    HKEY key;
    // The key is created first so that the later open for deleting a value succeeds even when
    // nothing was ever set. A fatal assertion inside the lambda returns only from the lambda.
    // RegDeleteValue's result is ignored, so removing a value that is absent causes no failure.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, recordings::kVerifyKeyRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    auto set = [](const wchar_t* name, const std::optional<std::wstring>& value) {
        if (value) {
            ASSERT_TRUE(platform::write_registry_text(recordings::kVerifyKeyRegistryKey, name, *value));
            return;
        }
        HKEY handle;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, recordings::kVerifyKeyRegistryKey, 0, KEY_ALL_ACCESS, &handle),
            ERROR_SUCCESS);
        RegDeleteValue(handle, name);
        RegCloseKey(handle);
    };
    set(recordings::kVerifyKeyModulusName, n);
    set(recordings::kVerifyKeyExponentName, d);
}

// Only n and d are stored, as decimal text. HashReference::Sign signs with n and e, so the check
// raises words to d; LoadVerificationKey gives back a key with p, q, phi and e all zero.
void UseKey(const Rsa64& key) { SetKeySetting(std::to_wstring(key.n()), std::to_wstring(key.d())); }

// The two signing keys: the generated tiny one, and one whose modulus is
// close to 2^32 with d above 2^31 (plain signed products would overflow).
Rsa64 GeneratedKey()
{
    // Each call makes a key with GenerateKey and then ComputeExponents.
    // OneChangedByteDecidesByWhereItIs asserts that n is small enough for a signature word plus n
    // to fit in 32 bits.
    Rsa64 key;
    key.GenerateKey();
    key.ComputeExponents();
    return key;
}

// 4292870399 is 65521 × 65519, the product of the two values after it.
const Rsa64 kLargeKey(4292870399, 65521, 65519, 4292739360, 257, 2154721313);

// A signature box with room for 32 payload bytes and 8 more that take no part.
std::string SignatureBox() { return B::box("MD5J", std::string(40, '\0')); }

// A 28-byte box (8 header bytes and 20 payload bytes). Together with the 8-byte mdat header after
// it, this makes the 36-byte head, bytes 0..35, that the signed ranges treat on its own.
std::string Ftyp() { return B::box("ftyp", "isom" + B::be32(0x200) + "isomiso2mp41"); }

// Media data whose payload makes the box end at offset A = `last`.
std::string MdatEndingAt(size_t start, size_t last)
{
    std::string payload;
    // Payload bytes follow (i * 131 + 7) mod 256, so neighbouring bytes differ and hashing a
    // shifted or reordered range gives a different digest.
    for (size_t i = 0; start + 8 + payload.size() <= last; ++i)
        payload += static_cast<char>((i * 131 + 7) & 0xFF);
    return B::box("mdat", payload);
}

// A minimal moov with a filler mvhd. In the fixtures it sits in the signed range between mdat's
// end and MD5J.
std::string Moov() { return B::container("moov", { B::box("mvhd", std::string(100, '\x01')) }); }

struct Fixture {
    const char* name;
    std::function<std::string()> bytes; // empty: the AAC clip
};

fs::path AacClip(const fs::path& dir)
{
    rovana::test::RecordingRecipe recipe;
    recipe.seconds = 1;
    recipe.width = 160;
    recipe.height = 96;
    // A one-second 160x96 recording with the empty signature box appended at the top level, named
    // as a front file. Any failure gives an empty path, which callers assert against.
    fs::path clip = rovana::test::recording(recipe);
    fs::path out = dir / "2020_01_01_12_00_00_F_norm.mp4";
    if (clip.empty() || !rovana::test::AddVendorBoxes(clip, out, SignatureBox(), rovana::test::VendorPlacement::TopLevel))
        return {};
    return out;
}

// Tests pick fixtures by index: 0 is the plain layout, 2 has a box after MD5J.
const std::vector<Fixture> kFixtures = {
    { "ftyp mdat moov MD5J", [] { return Ftyp() + MdatEndingAt(24, 3000) + Moov() + SignatureBox(); } },
    { "unknown and free boxes before MD5J",
        [] { return Ftyp() + MdatEndingAt(24, 3000) + Moov() + B::box("zzzz", "junk") + B::box("free", std::string(9, 'f')) + SignatureBox(); } },
    { "a box after MD5J", [] { return Ftyp() + MdatEndingAt(24, 3000) + Moov() + SignatureBox() + B::box("udta", "tail"); } },
    // Both ranges 1024k + 1 bytes long: a reader in 1024-byte blocks that stops
    // once it reaches the last offset would leave each range's last byte out.
    { "ranges one byte past whole blocks",
        [] {
            std::string head = Ftyp() + MdatEndingAt(24, 36 + 2048);
            // The whole moov box is 1025 bytes, so the range from mdat's end to MD5J is 1024 + 1
            // bytes.
            std::string moov = B::box("moov", std::string(1025 - 8, '\x02'));
            return head + moov + SignatureBox();
        } },
    { "AAC clip with MD5J appended", nullptr },
};

// Makes the fixture as a family-A front file and adds it to the catalogue.
fs::path MakeFixture(const Fixture& fixture, const fs::path& dir)
{
    if (!fixture.bytes)
        return AacClip(dir);
    fs::path path = dir / "2020_01_01_12_00_00_F_norm.mp4";
    write_file(path, fixture.bytes());
    return path;
}

Key AddRecord(DataDirStruct& catalogue, const fs::path& front)
{
    Key key;
    // A result above 2 is expected for a recognised recording. The key returned is what
    // VerifyRecord looks the record up by.
    EXPECT_GT(catalogue.ParseRecordingFile(W(front).c_str(), &key), 2) << front;
    return key;
}

uint32_t Be32At(const std::string& bytes, size_t at)
{
    // Each char is cast to uint8_t before widening, so bytes of 0x80 and above do not sign-extend
    // into the high bits.
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16)
        | (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// The offset of the first top-level box of the type (32-bit sizes).
size_t BoxAt(const std::string& bytes, std::string_view type)
{
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint32_t size = Be32At(bytes, at);
        if (bytes.compare(at + 4, 4, type) == 0)
            return at;
        // A size below 8 (0, or 1 for a 64-bit size) would not advance the walk, so the search
        // stops. A missing type then gives a non-fatal failure and offset 0.
        if (size < 8)
            break;
        at += size;
    }
    ADD_FAILURE() << "no " << type;
    return 0;
}

unsigned long long BytesReadSoFar()
{
    // rchar counts every byte the process read through read-type calls, cached or not. If the file
    // cannot be read, both samples are 0 and the difference is 0.
    std::ifstream io("/proc/self/io");
    std::string name;
    unsigned long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:")
            return value;
    }
    return 0;
}

class VerifyRecordTest : public ::testing::Test {
protected:
    // Removing both key values keeps a key from leaking into the next test.
    void TearDown() override { SetKeySetting(std::nullopt, std::nullopt); }
    ModelScope m_family { kFamilyA };
    TempDir m_dir;
};

} // namespace

TEST_F(VerifyRecordTest, SignedFilesPassWithBothKeys)
{
    std::vector<fs::path> files;
    for (size_t i = 0; i < kFixtures.size(); ++i) {
        // All fixtures share one file name, so each gets its own folder.
        fs::path folder = m_dir / std::to_string(i);
        fs::create_directory(folder);
        files.push_back(MakeFixture(kFixtures[i], folder));
        ASSERT_FALSE(files.back().empty()) << kFixtures[i].name;
    }
    // The zero-state MD5 agrees with the python reference on every fixture.
    std::vector<std::string> args = { "zero_md5" };
    for (const fs::path& file : files)
        args.push_back(file.string());
    std::vector<std::string> reference = HashReference::Column(args);
    ASSERT_EQ(reference.size(), files.size());
    DataDirStruct catalogue;
    std::vector<Key> keys;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string bytes = read_file(files[i]);
        RecMD5Context context;
        RecMD5Init(&context);
        // The hash covers the whole file rather than the signed ranges, so this checks RecMD5
        // itself against the python reference.
        RecMD5Update(&context, bytes.data(), bytes.size());
        RecMD5Final(&context);
        EXPECT_EQ(rovana::test::Hex(context.digest, 16), reference[i]) << kFixtures[i].name;
        keys.push_back(AddRecord(catalogue, files[i]));
    }
    for (const Rsa64& signer : { GeneratedKey(), kLargeKey }) {
        // Each round re-signs the files in place. After the loop every file carries a signature
        // made with kLargeKey.
        ASSERT_TRUE(HashReference::Sign(files, signer.n(), signer.e()));
        UseKey(signer);
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(catalogue.VerifyRecord(&keys[i]), 1) << kFixtures[i].name << ", n = " << signer.n();
    }
    // Signed for one key, checked with the other.
    UseKey(GeneratedKey());
    // The files were last signed with kLargeKey, so a freshly generated key gives 0 for every one
    // of them.
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(catalogue.VerifyRecord(&keys[i]), 0) << kFixtures[i].name;
}

TEST_F(VerifyRecordTest, OneChangedByteDecidesByWhereItIs)
{
    const fs::path file = MakeFixture(kFixtures[2], m_dir.path()); // a box after MD5J
    const Rsa64 signer = GeneratedKey();
    ASSERT_TRUE(HashReference::Sign({ file }, signer.n(), signer.e()));
    UseKey(signer);
    const std::string signedBytes = read_file(file);
    const size_t mdat = BoxAt(signedBytes, "mdat");
    // a is the last byte of mdat (its offset plus its size, minus 1), and m is where MD5J starts.
    const size_t a = mdat + Be32At(signedBytes, mdat) - 1;
    const size_t m = BoxAt(signedBytes, "MD5J");
    struct Case {
        const char* name;
        size_t offset;
        int result;
    };
    // Changing any byte of 0..A, A + 1..M − 1 or the 32 signature bytes gives 0. The MD5J size
    // field, payload byte 32 and anything after MD5J are in neither the hash nor the signature, so
    // they give 1.
    const std::vector<Case> cases = {
        { "first byte", 0, 0 },
        { "last header byte (35)", 35, 0 },
        { "first byte after the header (36)", 36, 0 },
        { "last byte of mdat (A)", a, 0 },
        { "byte after mdat (A + 1)", a + 1, 0 },
        { "byte before MD5J (M - 1)", m - 1, 0 },
        { "signature byte 0", m + 8, 0 },
        { "signature byte 31", m + 8 + 31, 0 },
        { "MD5J size field", m + 3, 1 },
        { "payload byte 32", m + 8 + 32, 1 },
        { "last byte of the file", signedBytes.size() - 1, 1 },
    };
    DataDirStruct catalogue;
    Key key = AddRecord(catalogue, file);
    // The unchanged signed file passes before any byte is altered.
    EXPECT_EQ(catalogue.VerifyRecord(&key), 1);
    for (const Case& c : cases) {
        // Each case starts again from the signed bytes, so exactly one byte differs.
        std::string bytes = signedBytes;
        // XOR with 0x5A changes the byte whatever its value was.
        bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ 0x5A);
        write_file(file, bytes);
        EXPECT_EQ(catalogue.VerifyRecord(&key), c.result) << c.name << " at " << c.offset;
    }

    // A word stored as c + n decrypts the same.
    std::string bytes = signedBytes;
    uint32_t word = 0;
    // Signature word 0 is read little-endian: the byte at m + 11 ends up highest.
    for (int i = 3; i >= 0; --i)
        word = word << 8 | uint8_t(bytes[m + 8 + i]);
    // Since c + n ≡ c (mod n), the stored word still decrypts to the same value. For example, with
    // n = 5000, both 1000 and 6000 give the same residue. The assert makes sure c + n still fits
    // in 32 bits.
    ASSERT_LT(uint64_t(word) + uint64_t(signer.n()), uint64_t(1) << 32);
    word += static_cast<uint32_t>(signer.n());
    for (int i = 0; i < 4; ++i)
        bytes[m + 8 + i] = static_cast<char>(word >> (8 * i));
    write_file(file, bytes);
    EXPECT_EQ(catalogue.VerifyRecord(&key), 1);
}

TEST_F(VerifyRecordTest, KeysPathsAndFilesThatGiveNoCheck)
{
    const fs::path front = MakeFixture(kFixtures[0], m_dir.path());
    const fs::path rear = m_dir / "2020_01_01_12_00_00_R_norm.mp4";
    // The rear file holds fixture 2 and is signed, while the front file (fixture 0) is never
    // signed. Both exist before AddRecord.
    write_file(rear, kFixtures[2].bytes());
    const Rsa64 signer = GeneratedKey();
    ASSERT_TRUE(HashReference::Sign({ rear }, signer.n(), signer.e()));
    UseKey(signer);
    DataDirStruct catalogue;
    Key key = AddRecord(catalogue, front);
    {
        platform::TraceCapture trace;
        // A null key gives 0 and writes no trace.
        EXPECT_EQ(catalogue.VerifyRecord(nullptr), 0);
        EXPECT_EQ(trace.text(), "") << "a null key writes nothing";
    }
    {
        platform::TraceCapture trace;
        const Key unknown(L"unknown");
        // An unknown key gives -1, and the trace line starts with an empty path.
        EXPECT_EQ(catalogue.VerifyRecord(&unknown), -1);
        EXPECT_EQ(trace.text(), " can't be opened.\n");
    }
    EXPECT_EQ(catalogue.VerifyRecord(&key), 0) << "the front file is not signed";

    // Without a front path family A checks the rear file; family B has none to check.
    catalogue.Records().at(key)->frontPath.clear();
    // With the front path cleared, family A checks the signed rear file.
    EXPECT_EQ(catalogue.VerifyRecord(&key), 1);
    {
        ModelScope familyB(kFamilyB);
        platform::TraceCapture trace;
        // Family B has no rear file to fall back on, so it reports -1 with an empty path.
        EXPECT_EQ(catalogue.VerifyRecord(&key), -1);
        EXPECT_EQ(trace.text(), " can't be opened.\n");
    }

    // A FIFO or a folder in the file's place: -1 at once, with the path.
    for (const char* kind : { "fifo", "folder" }) {
        SCOPED_TRACE(kind);
        // remove_all clears the folder left by the previous iteration as well as a plain file.
        fs::remove_all(rear);
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(rear.c_str(), 0600), 0);
        else
            fs::create_directory(rear);
        platform::TraceCapture trace;
        // The check returns -1 without waiting on the FIFO, and the trace names the rear path.
        EXPECT_EQ(catalogue.VerifyRecord(&key), -1);
        EXPECT_EQ(trace.text(), rear.string() + " can't be opened.\n");
    }
}

TEST_F(VerifyRecordTest, DamagedRecordingsGiveAnAnswer)
{
    const Rsa64 signer = GeneratedKey();
    UseKey(signer);
    // Fixture 0 unsigned. Only the case marked for signing is signed. The rest check that damaged
    // files give 0 rather than -1 or no answer at all.
    const std::string good = kFixtures[0].bytes();
    const size_t m = BoxAt(good, "MD5J");
    const std::string noMdat = Ftyp() + Moov() + SignatureBox();
    struct Case {
        const char* name;
        std::string bytes;
        bool sign; // signed by the python signer before the check
        int result;
    };
    const std::vector<Case> cases = {
        { "empty file", "", false, 0 },
        { "shorter than the header", good.substr(0, 20), false, 0 },
        { "truncated in mdat", good.substr(0, 1500), false, 0 },
        { "no MD5J", good.substr(0, m), false, 0 },
        { "MD5J with 4 payload bytes", good.substr(0, m) + B::box("MD5J", "abcd"), false, 0 },
        { "MD5J header cut", good.substr(0, m + 6), false, 0 },
        { "no mdat", noMdat, false, 0 },
        { "MD5J before mdat", Ftyp() + SignatureBox() + MdatEndingAt(24 + 48, 3000) + Moov(), false, 0 },
        { "mdat size past the end", good.substr(0, 26) + "\x7F\xFF" + good.substr(28), false, 0 },
        { "mdat with a 64-bit size", Ftyp() + B::largeBox("mdat", std::string(3000, 'x')) + Moov() + SignatureBox(), true, 1 },
        { "signature words of n or more", good.substr(0, m + 8) + std::string(32, '\xFF') + std::string(8, '\0'), false, 0 },
    };
    // Every case rewrites the same file under one key, so the record added once serves them all.
    const fs::path file = m_dir / "2020_01_01_12_00_00_F_norm.mp4";
    write_file(file, good);
    DataDirStruct catalogue;
    Key key = AddRecord(catalogue, file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.bytes);
        if (c.sign) {
            ASSERT_TRUE(HashReference::Sign({ file }, signer.n(), signer.e()));
        }
        EXPECT_EQ(catalogue.VerifyRecord(&key), c.result);
    }
    fs::remove(file);
    // Once the file is gone, the same key gives -1.
    EXPECT_EQ(catalogue.VerifyRecord(&key), -1) << "vanished";
}

TEST_F(VerifyRecordTest, EveryTruncationGivesAnAnswer)
{
    const fs::path file = m_dir / "2020_01_01_12_00_00_F_norm.mp4";
    write_file(file, Ftyp() + MdatEndingAt(24, 300) + Moov() + SignatureBox() + B::box("udta", "tail"));
    const Rsa64 signer = GeneratedKey();
    ASSERT_TRUE(HashReference::Sign({ file }, signer.n(), signer.e()));
    UseKey(signer);
    const std::string full = read_file(file);
    // The MD5J offset, its 8-byte header and the 32 signature bytes.
    const size_t signatureEnd = BoxAt(full, "MD5J") + 8 + 32;
    DataDirStruct catalogue;
    Key key = AddRecord(catalogue, file);
    // Every length from 0 to the full size is tried. The result is 1 as soon as the 32 signature
    // bytes are whole, even though MD5J's declared size and the udta tail then run past the end.
    // ASSERT stops at the first wrong length.
    for (size_t length = 0; length <= full.size(); ++length) {
        write_file(file, full.substr(0, length));
        ASSERT_EQ(catalogue.VerifyRecord(&key), length >= signatureEnd ? 1 : 0) << length << " bytes";
    }
}

TEST_F(VerifyRecordTest, WithoutAKeyTheRecordingIsNotRead)
{
    const fs::path file = m_dir / "2020_01_01_12_00_00_F_norm.mp4";
    // A 1 MiB mdat, so hashing it would read far more than the 64 KiB allowed below.
    write_file(file, Ftyp() + MdatEndingAt(24, 1 << 20) + Moov() + SignatureBox());
    DataDirStruct catalogue;
    Key key = AddRecord(catalogue, file);
    // The key is removed after the record was added, so only the check itself runs without a key.
    SetKeySetting(std::nullopt, std::nullopt);
    platform::TraceCapture trace;
    unsigned long long before = BytesReadSoFar();
    EXPECT_EQ(catalogue.VerifyRecord(&key), 0);
    // Less than 64 KiB was read, so the recording was not hashed before the missing key was
    // noticed.
    EXPECT_LT(BytesReadSoFar() - before, 64u * 1024);
    EXPECT_TRUE(trace.contains("no verification key"));
}

TEST(VerifyKeySetting, OnlyPlainDecimalsInRange)
{
    struct Case {
        std::optional<std::wstring> n, d;
        bool usable;
    };
    // These cases accept n from 2 to 4294967295 and d from 1 to 4294967295, with leading zeros
    // allowed. Both values must be present. Anything other than ASCII digits is refused: a sign,
    // spaces, hex, an exponent, a trailing newline or a full-width digit.
    const std::vector<Case> cases = {
        { L"4292870399", L"2154721313", true },
        { L"2", L"1", true },
        { L"4294967295", L"4294967295", true },
        { L"0044916803", L"5612927", true },
        { std::nullopt, L"5", false },
        { L"44916803", std::nullopt, false },
        { L"", L"5", false },
        { L"1", L"5", false },
        { L"0", L"5", false },
        { L"4294967296", L"5", false },
        { L"44916803", L"0", false },
        { L"44916803", L"4294967296", false },
        { L"99999999999999999999999", L"5", false },
        { L"-44916803", L"5", false },
        { L"+44916803", L"5", false },
        { L" 44916803", L"5", false },
        { L"44916803 ", L"5", false },
        { L"0x2AD6243", L"5", false },
        { L"4.5e7", L"5", false },
        { L"44916803", L"5612927\n", false },
        { L"4491６803", L"5", false }, // a full-width digit
    };
    for (const Case& c : cases) {
        SetKeySetting(c.n, c.d);
        std::optional<Rsa64> key = recordings::LoadVerificationKey();
        EXPECT_EQ(key.has_value(), c.usable) << platform::to_utf8(c.n.value_or(L"(none)")) << " "
                                             << platform::to_utf8(c.d.value_or(L"(none)"));
        if (key) {
            // n is compared as decimal text and d as int64_t, each against the stored string
            // parsed with stoull.
            EXPECT_EQ(std::to_wstring(key->n()), std::to_wstring(std::stoull(*c.n)));
            EXPECT_EQ(key->d(), static_cast<int64_t>(std::stoull(*c.d)));
            EXPECT_EQ(key->p() | key->q() | key->phi() | key->e(), 0) << "no signing half";
        }
    }
    SetKeySetting(std::nullopt, std::nullopt);
}

// A recording past 4 GiB: the bytes counted while hashing pass 2^32. The file
// is sparse (the hole reads as zeros); the test signs it with Rsa64.
TEST_F(VerifyRecordTest, RecordingOver4GiBWithA64BitMdat)
{
    // 2^32 + 4096 payload bytes, so the count of hashed bytes passes 2^32. The 64-bit-size mdat
    // header is 16 bytes, so a = 28 + 16 + payload − 1.
    constexpr uint64_t kMdatPayload = (uint64_t(1) << 32) + 4096;
    const std::string head = Ftyp() + B::be32(1) + "mdat" + B::be64(16 + kMdatPayload) + "first frame";
    const uint64_t mdatStart = Ftyp().size();
    const uint64_t a = mdatStart + 16 + kMdatPayload - 1;
    const std::string lastFrame = "last frame";
    const std::string after = Moov() + SignatureBox();
    const fs::path file = m_dir / "2020_01_01_12_00_00_F_norm.mp4";
    {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Three writes at the head, just before a + 1 and from a + 1 leave the gap unwritten, so
        // the file is sparse.
        bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size())
            && ::pwrite(fd, lastFrame.data(), lastFrame.size(), off_t(a + 1 - lastFrame.size())) == ssize_t(lastFrame.size())
            && ::pwrite(fd, after.data(), after.size(), off_t(a + 1)) == ssize_t(after.size());
        ::close(fd);
        if (!ok)
            GTEST_SKIP() << "the file system holds no sparse 4 GiB file";
    }

    // The zero-state MD5 of the signed data (bytes 36..A, 0..35, then A + 1
    // up to MD5J), computed once with RecMD5, which the tests above check
    // against python. Hashing the 4 GiB here as well would double the test.
    const uint8_t digest[16] = { 0x61, 0x08, 0x1a, 0x7c, 0xf1, 0xc3, 0xac, 0x38, 0xa4, 0x37, 0x31, 0x34, 0xb3, 0xe6,
        0x86, 0xa2 };
    const Rsa64 signer = GeneratedKey();
    std::string words;
    for (int i = 0; i < 8; ++i) {
        // Each signature word encrypts two digest bytes as a little-endian 16-bit value, with
        // digest[2i] as the low byte, and is stored as four little-endian bytes.
        uint32_t word = static_cast<uint32_t>(signer.Encrypt(digest[2 * i] | digest[2 * i + 1] << 8));
        for (int b = 0; b < 4; ++b)
            words += static_cast<char>(word >> (8 * b));
    }
    {
        int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // MD5J is the last box of after, so its payload starts 48 − 8 bytes before the end of the
        // file.
        off_t payload = off_t(a + 1 + after.size() - SignatureBox().size() + 8);
        ASSERT_EQ(::pwrite(fd, words.data(), words.size(), payload), ssize_t(words.size()));
        ::close(fd);
    }
    UseKey(signer);
    DataDirStruct catalogue;
    Key key = AddRecord(catalogue, file);
    EXPECT_EQ(catalogue.VerifyRecord(&key), 1);
}

TEST(VerifyKeySetting, TheCommandSetsShowsAndClears)
{
    auto run = [](std::vector<std::string> args, std::string* output = nullptr) {
        // The key program's path comes from the build as ROVANA_VERIFY_KEY_PROGRAM.
        args.insert(args.begin(), ROVANA_VERIFY_KEY_PROGRAM);
        return rovana::test::run_program(args, output);
    };
    std::string output;
    // These are kLargeKey's n and d.
    EXPECT_EQ(run({ "set", "4292870399", "2154721313" }), 0);
    std::optional<Rsa64> key = recordings::LoadVerificationKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->n(), 4292870399);
    EXPECT_EQ(key->d(), 2154721313);
    EXPECT_EQ(run({ "show" }, &output), 0);
    // show prints only n, never d.
    EXPECT_EQ(output, "n = 4292870399\n");
    // Refused input of any kind, whether a value out of range, a non-decimal value, a missing
    // argument or an unknown command, gives exit status 2.
    EXPECT_EQ(run({ "set", "1", "5" }), 2) << "n out of range";
    EXPECT_EQ(run({ "set", "44916803", "0x10" }), 2) << "not decimal";
    EXPECT_EQ(run({ "set", "44916803" }), 2);
    EXPECT_EQ(run({ "unknown" }), 2);
    ASSERT_TRUE(recordings::LoadVerificationKey());
    // After the refused sets, the key stored earlier is still there.
    EXPECT_EQ(recordings::LoadVerificationKey()->n(), 4292870399) << "a refused key changes nothing";
    // clear removes the key, and show then reports "no key".
    EXPECT_EQ(run({ "clear" }), 0);
    EXPECT_FALSE(recordings::LoadVerificationKey());
    output.clear();
    EXPECT_EQ(run({ "show" }, &output), 0);
    EXPECT_EQ(output, "no key\n");
}
