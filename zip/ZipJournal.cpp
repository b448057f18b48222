#include "zip/ZipJournal.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/sha2.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"
#include "zip/ZipAbstractFile.h"
#include "zip/ZipFile.h"
#include "zip/ZipFileException.h"
#include "zip/ZipJournalFormat.h"
#include "zip/ZipTrace.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zipjournal;

// The longest name a folder takes, in bytes.
constexpr size_t kMaxNameBytes = NAME_MAX;
// A move hands what it wrote to the disk every this many bytes.
constexpr uint64_t kWritebackBytes = 2u << 20;
// Journals set aside beside one archive before one more is refused.
constexpr int kMaxNotApplied = 100;

// The archive's bytes written so far reach the disk.
void SyncArchive(CZipAbstractFile& archive)
{
    archive.Flush();
    if (auto* file = dynamic_cast<CZipFile*>(&archive); file && file->GetHandle() >= 0 && ::fdatasync(file->GetHandle()) != 0)
        Fail(archive.GetFilePath(), "sync");
}

// The folder of the file at `path`, opened so that the journal's files are
// reached by their names in it: an archive whose path leaves no room for a
// longer name beside it can still be changed. -1 with errno when it cannot be.
int OpenFolderOf(const CZipString& path)
{
    const std::string name = platform::to_utf8(path);
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be searched but not listed is reached all the same.
    if (fd < 0 && errno == EACCES)
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// A file's name in its folder (all journals lie in the archive's).
std::string NameIn(const CZipString& path)
{
    const std::string name = platform::to_utf8(path);
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The archive's folder for one call.
struct Folder {
    int fd;
    explicit Folder(const CZipString& archivePath) : fd(OpenFolderOf(archivePath)) {}
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// The folder's entry for a new, removed or renamed journal reaches the disk.
void SyncFolder(int folder)
{
    if (folder >= 0)
        ::fsync(folder);
}

// The name `suffix` ("-journal...") makes beside the archive: the archive's
// own name and the suffix; or, where that passes the folder's limit, the name
// cut short (at a whole character), "~", the SHA-256 of all of it, and the
// suffix with "~" for its "-". No archive's own name and suffix end so, and
// no two names share a hash, so no archive takes another's journal.
CZipString NameBeside(const CZipString& archivePath, const std::string& suffix)
{
    const std::string path = platform::to_utf8(archivePath);
    const size_t slash = path.find_last_of('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(nameAt);
    if (name.size() + suffix.size() <= kMaxNameBytes)
        return platform::from_utf8(path + suffix);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    SHA256Init(&context);
    SHA256Update(&context, name.data(), name.size());
    SHA256Final(digest, &context);
    const std::string tag = "~" + platform::hex_of({ reinterpret_cast<const char*>(digest), sizeof digest });
    const std::string ending = "~" + suffix.substr(1);
    size_t keep = kMaxNameBytes - ending.size() - tag.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return platform::from_utf8(path.substr(0, nameAt + keep) + tag + ending);
}

CZipString NotAppliedName(const CZipString& archivePath, int n)
{
    return NameBeside(archivePath, n == 1 ? "-journal.not-applied" : "-journal.not-applied-" + std::to_string(n));
}

// Who may write the archive: its owner, its group and its mode bits.
struct Writers {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// A file beside the archive may be a journal of ours only when no one could
// have written it who cannot write the archive: the archive's owner or the
// user opening it made it, and it lets no group or others write whom the
// archive does not. Another user's could have been forged over the archive
// (sealing needs only to read it). On a file system with no modes of its own
// (NTFS and exFAT through FUSE, FAT as desktops mount cards: every file 0777,
// every owner the mounting user) the library's journals pass as the archive
// does, which is as writable as they are.
bool Trusted(const struct stat& st, const Writers& archive)
{
    if (st.st_uid != archive.owner && st.st_uid != ::geteuid())
        return false;
    const bool othersMay = (archive.mode & S_IWOTH) != 0;
    const bool groupMay = othersMay || ((archive.mode & S_IWGRP) && st.st_gid == archive.group);
    return (!(st.st_mode & S_IWOTH) || othersMay) && (!(st.st_mode & S_IWGRP) || groupMay);
}

constexpr char kNotTrusted[] = "another user made it or may write it";

// Opens a journal found by its name only when it is a regular file with one
// link (no link followed, no FIFO or device opened) that is trusted; else -1,
// with `refusal` saying why (and `st` what the name holds), or without one
// and errno set (ENOENT: there is none).
int OpenOwn(int folder, const std::string& name, int access, struct stat& st, const char*& refusal, const Writers& archive)
{
    refusal = nullptr;
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    st = named;
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1) {
        refusal = "it is not a regular file of its own";
        return -1;
    }
    if (!Trusted(named, archive)) {
        refusal = kNotTrusted;
        return -1;
    }
    int fd = -1;
    do
        fd = ::openat(folder, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP)
            refusal = "it is not a regular file of its own";
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_dev != named.st_dev ||
        st.st_ino != named.st_ino || !Trusted(st, archive)) {
        ::close(fd);
        refusal = "it is not a regular file of its own";
        return -1;
    }
    return fd;
}

// Who may write the archive; the user opening it alone when that cannot be told.
Writers WritersOf(CZipAbstractFile& archive)
{
    struct stat st {};
    if (auto* file = dynamic_cast<CZipFile*>(&archive); file && file->GetHandle() >= 0 && ::fstat(file->GetHandle(), &st) == 0)
        return {st.st_uid, st.st_gid, st.st_mode};
    return {::geteuid(), ::getegid(), S_IRUSR | S_IWUSR};
}

// A file of another user's at a journal's name, which this user may neither
// apply nor move away: the archive is left as it is and the error says whose
// the file is, which the system's "Operation not permitted" does not.
[[noreturn]] void RefuseAnotherUsers(const CZipString& path, const char* operation, uid_t uid)
{
    std::string user = "uid " + std::to_string(uid);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        user = std::string(found->pw_name) + ", " + user;
    CZipFileException::Throw(EPERM, path, operation,
                             platform::from_utf8("it belongs to another user (" + user +
                                                 "), so it is neither applied nor removed, and the archive was left "
                                                 "as it was; its owner or an administrator can remove it"));
}

// When the file at `path` is another user's, refuses as RefuseAnotherUsers does.
void RefuseWhenAnotherUsers(int folder, const CZipString& path, const char* operation, uid_t archiveOwner)
{
    struct stat st {};
    if (::fstatat(folder, NameIn(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != archiveOwner &&
        st.st_uid != ::geteuid())
        RefuseAnotherUsers(path, operation, st.st_uid);
}

// Moves a journal that is not applied out of the way, under a name that says
// so and that no open takes for a journal; its bytes stay for a look.
void SetAside(int folder, const CZipString& archivePath, const char* why, uid_t archiveOwner)
{
    const CZipString journal = CZipJournal::PathFor(archivePath);
    const std::string from = NameIn(journal);
    for (int n = 1; n <= kMaxNotApplied; ++n) {
        const std::string to = NameIn(NotAppliedName(archivePath, n));
        int moved = ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE (ntfs-3g): a second name,
            // which never takes the place of a file there, then the first one
            // goes. A plain rename would replace a file made there meanwhile.
            moved = ::linkat(folder, from.c_str(), folder, to.c_str(), 0);
            // A kill between the two steps left both names on one file: the
            // second is already there, only the first has to go.
            struct stat a {}, b {};
            if (moved != 0 && errno == EEXIST && ::fstatat(folder, from.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::fstatat(folder, to.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
                moved = 0;
            if (moved == 0 && ::unlinkat(folder, from.c_str(), 0) != 0) {
                const int error = errno;
                ::unlinkat(folder, to.c_str(), 0);
                errno = error;
                Fail(journal, "set aside");
            }
            if (moved != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
                const int error = errno;
                RefuseWhenAnotherUsers(folder, journal, "apply", archiveOwner);
                // Without hard links either (exFAT through FUSE): left where it is
                // rather than moved over a name that may have been taken meanwhile.
                CZipFileException::Throw(
                    error, journal, "set aside",
                    platform::from_utf8(std::string("it is not applied (") + why +
                                        "), and this file system can move it away only by replacing whatever has "
                                        "the name it would take (it has no rename that never replaces, and gives "
                                        "no file a second name: " +
                                        std::strerror(error) +
                                        "), so it was left where it is and the archive as it was; move the journal "
                                        "elsewhere or remove it, then open the archive again"));
            }
        }
        if (moved == 0) {
            SyncFolder(folder);
            platform::tracef("%s(%i) : The journal %s was not applied (%s): it is kept as %s.", __FILE__, __LINE__,
                             platform::to_utf8(journal).c_str(), why, to.c_str());
            return;
        }
        if (errno != EEXIST) {
            const int error = errno;
            if (error == EPERM || error == EACCES)
                RefuseWhenAnotherUsers(folder, journal, "apply", archiveOwner);
            errno = error;
            Fail(journal, "set aside");
        }
    }
    // Every name it could take is held: the user is told which and what to do.
    CZipFileException::Throw(
        EEXIST, journal, "set aside",
        platform::from_utf8("the " + std::to_string(kMaxNotApplied) + " names a journal not applied is kept under (" +
                            NameIn(NotAppliedName(archivePath, 1)) + " to " +
                            NameIn(NotAppliedName(archivePath, kMaxNotApplied)) +
                            ", beside the archive) are all taken by journals set aside before; remove those not "
                            "wanted, then open the archive again (the archive was left as it was)"));
}

// Whether a journal is still as long as when it was checked.
bool AsLongAsChecked(int fd, const struct stat& checked)
{
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_size >= checked.st_size;
}

// What another program did to a journal under its replay ("" when nothing shows).
std::string JournalChangedUnder(int folder, const CZipString& path, int fd, const struct stat& checked)
{
    struct stat now {}, named {};
    if (::fstat(fd, &now) == 0 && now.st_size < checked.st_size)
        return "the journal was cut from " + std::to_string(checked.st_size) + " to " + std::to_string(now.st_size) +
               " bytes";
    if (::fstatat(folder, NameIn(path).c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return "the journal was removed";
    if (named.st_ino != checked.st_ino || named.st_dev != checked.st_dev)
        return "another file took the journal's name";
    return "";
}

// What another program did to the archive under a replay that began with it
// `lengthBefore` bytes long ("" when nothing shows).
std::string ArchiveChangedUnder(int folder, CZipAbstractFile& archive, const CZipString& archivePath,
                                uint64_t lengthBefore)
{
    auto* file = dynamic_cast<CZipFile*>(&archive);
    struct stat now {}, named {};
    if (!file || file->GetHandle() < 0 || ::fstat(file->GetHandle(), &now) != 0)
        return "";
    if (static_cast<uint64_t>(now.st_size) < lengthBefore)
        return "the archive was cut from " + std::to_string(lengthBefore) + " to " + std::to_string(now.st_size) +
               " bytes";
    if (::fstatat(folder, NameIn(archivePath).c_str(), &named, 0) != 0)
        return "the archive was removed";
    if (named.st_ino != now.st_ino || named.st_dev != now.st_dev)
        return "another file took the archive's name";
    return "";
}

// A replay's records, applied in the order they were written but as few
// writes as their places allow: the body is read in blocks of kReplayBlock,
// and the records of a block that lie side by side, overlap or are at most
// kReplayGap apart go to the archive as one write (the bytes between them
// read first), the later record's bytes where two overlap. The archive ends
// as writing the records one by one would leave it, at about the cost of one
// pass over the body and the bytes it names, whatever the size of its
// records; nothing is synced in between, as before.
constexpr uint64_t kReplayBlock = 8u << 20;
// Bytes between two records read and written again rather than a write
// more: about what a system call costs.
constexpr uint64_t kReplayGap = 4096;

struct Placed {
    uint64_t offset = 0;
    uint32_t count = 0;
    uint32_t at = 0; // where its bytes are in the block
    uint64_t end() const { return offset + count; }
};

// Writes one block's records. Their places are taken in order; a group of
// places near one another becomes one image of the archive there, which the
// group's records fill in the order they were written.
void WriteRecords(CZipAbstractFile& archive, const char* block, const std::vector<Placed>& records,
                  std::vector<uint32_t>& order, std::vector<char>& image)
{
    order.resize(records.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto byPlace = [&](uint32_t a, uint32_t b) { return records[a].offset < records[b].offset; };
    // Those a library's journal holds, and a journal of one-byte records in
    // the archive's order, need no sorting.
    const bool inPlaceOrder = std::is_sorted(order.begin(), order.end(), byPlace);
    if (!inPlaceOrder)
        std::stable_sort(order.begin(), order.end(), byPlace);
    for (size_t first = 0; first < order.size();) {
        const uint64_t begin = records[order[first]].offset;
        uint64_t end = records[order[first]].end();
        bool covered = true;
        size_t last = first + 1;
        for (; last < order.size(); ++last) {
            const Placed& r = records[order[last]];
            // Groups never overlap: each is the archive's bytes as they stand
            // between them.
            if (r.offset >= end && (r.offset - end > kReplayGap || std::max(end, r.end()) - begin > kReplayBlock))
                break;
            covered = covered && r.offset <= end;
            end = std::max(end, r.end());
        }
        if (last - first == 1) {
            const Placed& r = records[order[first]];
            ArchiveWrite(archive, r.offset, block + r.at, r.count);
            first = last;
            continue;
        }
        image.assign(static_cast<size_t>(end - begin), '\0');
        if (!covered)
            ArchiveRead(archive, begin, image.data(), static_cast<uint32_t>(image.size()));
        // The order they were written in, which decides where they overlap.
        if (!inPlaceOrder)
            std::sort(order.begin() + static_cast<ptrdiff_t>(first), order.begin() + static_cast<ptrdiff_t>(last));
        for (size_t i = first; i < last; ++i) {
            const Placed& r = records[order[i]];
            std::memcpy(image.data() + (r.offset - begin), block + r.at, r.count);
        }
        ArchiveWrite(archive, begin, image.data(), static_cast<uint32_t>(image.size()));
        first = last;
    }
}

// Applies every record of the journal's body; false when the body does not
// hold them (it changed since it was checked).
bool ApplyRecords(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s)
{
    const uint64_t bodyEnd = AddCapped(kHeaderSize, s.bodyLength);
    // At least a record of the largest size a journal may hold, or the whole body.
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(kReplayBlock, s.bodyLength)));
    std::vector<Placed> records;
    std::vector<uint32_t> order;
    std::vector<char> image;
    uint64_t next = kHeaderSize;
    size_t used = 0, filled = 0;
    for (uint32_t r = 0; r < s.records;) {
        // The record cut by the block's end moves to its front and is read on.
        std::memmove(block.data(), block.data() + used, filled - used);
        filled -= used;
        used = 0;
        const auto n = static_cast<size_t>(std::min<uint64_t>(block.size() - filled, bodyEnd - next));
        if (n == 0 || !ReadAt(fd, path, next, block.data() + filled, n))
            return false;
        next += n;
        filled += n;
        records.clear();
        while (r < s.records && filled - used >= kRecordHeaderSize) {
            const auto* head = reinterpret_cast<const uint8_t*>(block.data() + used);
            const uint32_t count = platform::load32le(head + 8);
            if (count > filled - used - kRecordHeaderSize)
                break;
            const uint64_t offset = Load64(head);
            // (A checked journal has no empty record: zeros are a cut filled since.)
            if (count == 0 || offset > s.length || count > s.length - offset)
                return false;
            records.push_back({offset, count, static_cast<uint32_t>(used + kRecordHeaderSize)});
            used += kRecordHeaderSize + count;
            ++r;
        }
        WriteRecords(archive, block.data(), records, order, image);
    }
    return next == bodyEnd && used == filled;
}

} // namespace

CZipJournal::~CZipJournal()
{
    Leave();
    if (m_folder >= 0)
        ::close(m_folder);
}

CZipString CZipJournal::PathFor(const CZipString& archivePath) { return NameBeside(archivePath, "-journal"); }

CZipString CZipJournal::NotAppliedPathFor(const CZipString& archivePath) { return NotAppliedName(archivePath, 1); }

void CZipJournal::ResetStep(CZipAbstractFile& archive)
{
    m_inStep = true;
    m_archive = &archive;
    m_start = m_end = m_distance = 0;
    m_forward = false;
    m_block = 0;
    m_bodyLength = 0;
    m_records = 0;
    m_crc = 0;
    m_writeEnd = 0;
    m_afterBegin = UINT64_MAX;
    m_afterEnd = 0;
    m_slotsAt = 0;
    m_sequence = 0;
    m_unsynced = 0;
}

void CZipJournal::Begin(CZipAbstractFile& archive)
{
    if (m_inStep)
        Discard();
    ResetStep(archive);
    if (!archive.HasFilePath() || !dynamic_cast<CZipFile*>(&archive))
        return;
    Create(PathFor(archive.GetFilePath()));
}

void CZipJournal::Create(const CZipString& path)
{
    m_path = path;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = OpenFolderOf(m_path);
    const std::string name = NameIn(m_path);
    do
        m_fd = ::openat(m_folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        const int error = errno;
        m_inStep = false;
        if (error == EEXIST)
            RefuseWhenAnotherUsers(m_folder, m_path, "create", WritersOf(*m_archive).owner);
        errno = error;
        Fail(m_path, "create");
    }
    // Made for another user's archive (by root), it is given to the archive's
    // owner, whose next open would otherwise not trust it.
    // (Where every file shows the mounting user as its owner it is the archive's already.)
    struct stat made {};
    if (const uid_t owner = WritersOf(*m_archive).owner;
        owner != ::geteuid() && !(::fstat(m_fd, &made) == 0 && made.st_uid == owner) &&
        ::fchown(m_fd, owner, static_cast<gid_t>(-1)) != 0) {
        // Kept as ours, the owner's next open would set it aside unapplied:
        // the change is refused before its step writes anything.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        ::unlinkat(m_folder, NameIn(m_path).c_str(), 0);
        m_inStep = false;
        CZipFileException::Throw(error, m_path, "create",
                                 platform::from_utf8("it could not be given to the archive's owner (uid " +
                                                     std::to_string(owner) + "), whose next open could not apply it"));
    }
    // Known as ours from the start: a kill before the seal leaves a journal
    // that the next open may remove, its step having written nothing.
    Step begun;
    begun.length = m_archive->GetLength();
    try {
        WriteAt(m_fd, m_path, 0, SealedHeader(begun, 0, 0).data(), kHeaderSize);
    } catch (...) {
        ::close(m_fd);
        ::unlinkat(m_folder, name.c_str(), 0);
        m_fd = -1;
        m_inStep = false;
        throw;
    }
}

void CZipJournal::BeginInstead(CZipAbstractFile& archive)
{
    if (!m_inStep || m_fd < 0) {
        Begin(archive);
        return;
    }
    // Written beside under a name of its own, it replaces the open step's
    // journal when sealed; a kill before leaves that one to be replayed, and
    // this one to be removed once it proves ours.
    const CZipString replaces = m_path;
    Leave();
    ResetStep(archive);
    const CZipString next = NextPathFor(archive.GetFilePath());
    RemoveOwnLeftover(m_folder, next, archive);
    Create(next);
    m_replaces = replaces;
}

CZipString CZipJournal::NextPathFor(const CZipString& archivePath) { return NameBeside(archivePath, "-journal.next"); }

void CZipJournal::RemoveOwnLeftover(int folder, const CZipString& path, CZipAbstractFile& archive)
{
    const std::string name = NameIn(path);
    struct stat st {};
    const char* refusal = nullptr;
    const int fd = OpenOwn(folder, name, O_RDONLY, st, refusal, WritersOf(archive));
    if (fd < 0)
        return;
    // Empty (a kill between its creation and its header), it holds nothing to lose.
    // Else whole under its checksum, as this library writes it.
    const bool ours = st.st_size == 0 ||
                      ExamineSeal(fd, path, static_cast<uint64_t>(st.st_size), archive.GetLength()).verdict != Verdict::refused;
    ::close(fd);
    if (!ours) {
        // Someone else's file at our name: left as it is (the step that
        // wants the name fails to create it).
        platform::trace("zip: " + platform::to_utf8(path) + " is not a journal of this library's: left as it is");
        return;
    }
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        SyncFolder(folder);
}

void CZipJournal::TakeThePlace()
{
    if (m_replaces.empty())
        return;
    if (::renameat(m_folder, NameIn(m_path).c_str(), m_folder, NameIn(m_replaces).c_str()) != 0)
        Fail(m_path, "rename");
    m_path = m_replaces;
    m_replaces.clear();
}

void CZipJournal::ProveRoom(CZipAbstractFile& archive, uint64_t bytes)
{
    Begin(archive);
    if (m_fd < 0) {
        m_inStep = false;
        return;
    }
    const int result = ::posix_fallocate(m_fd, 0, static_cast<off_t>(bytes));
    // Gone at once: it never held a step.
    ::close(m_fd);
    m_fd = -1;
    m_inStep = false;
    ::unlinkat(m_folder, NameIn(m_path).c_str(), 0);
    if (result != 0) {
        errno = result;
        Fail(m_path, "write");
    }
}

void CZipJournal::Append(const void* bytes, uint64_t count)
{
    WriteAt(m_fd, m_path, kHeaderSize + m_bodyLength, bytes, count);
    m_crc = static_cast<uint32_t>(crc32(m_crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
    m_bodyLength += count;
}

void CZipJournal::Keep(uint64_t offset, uint64_t count)
{
    if (m_fd < 0)
        return;
    m_writeEnd = std::max(m_writeEnd, AddCapped(offset, count));
    const uint64_t length = m_archive->GetLength();
    if (offset >= length)
        return;
    count = std::min(count, length - offset);
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(count, kPiece)));
    while (count > 0) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, kPiece));
        const uint32_t read = ArchiveRead(*m_archive, offset, piece.data(), n);
        if (read == 0)
            break;
        std::string head;
        Put64(head, offset);
        platform::put32le(head, read);
        Append(head.data(), head.size());
        Append(piece.data(), read);
        ++m_records;
        offset += read;
        count -= read;
    }
}

void CZipJournal::Move(uint64_t start, uint64_t end, uint64_t distance, bool forward, uint32_t block)
{
    if (m_fd < 0)
        return;
    m_start = start;
    m_end = end;
    m_distance = distance;
    m_forward = forward;
    m_block = block;
    m_writeEnd = std::max(m_writeEnd, forward ? AddCapped(end, distance) : end);
}

void CZipJournal::WriteAfterMove(uint64_t offset, const std::string& bytes)
{
    if (m_fd < 0 || bytes.empty())
        return;
    std::string head;
    Put64(head, offset);
    platform::put32le(head, static_cast<uint32_t>(bytes.size()));
    Append(head.data(), head.size());
    Append(bytes.data(), bytes.size());
    ++m_records;
    m_writeEnd = std::max(m_writeEnd, offset + bytes.size());
    m_afterBegin = std::min(m_afterBegin, offset);
    m_afterEnd = std::max(m_afterEnd, offset + bytes.size());
}

void CZipJournal::Seal()
{
    if (m_fd < 0)
        return;
    // An overwrite is taken back whole after a power cut too: the archive
    // it binds itself to is on the disk before it. (A move's blocks are not
    // synced one by one, so a power cut inside it can cost what it carries
    // whatever came before.)
    if (!m_block)
        SyncArchive(*m_archive);
    Step s;
    s.kind = m_block ? kKindMove : kKindOverwrite;
    s.records = m_records;
    s.length = m_archive->GetLength();
    if (m_block) {
        s.start = m_start;
        s.end = m_end;
        s.distance = m_distance;
        s.forward = m_forward ? 1 : 0;
        s.block = m_block;
    }
    s.bodyLength = m_bodyLength;
    s.growth = SubFloored(m_writeEnd, s.length);
    const Range after = m_afterBegin < m_afterEnd ? Range {m_afterBegin, m_afterEnd} : Range {};
    s.fingerprint = Fingerprint(*m_archive, m_fd, m_path, s, Progress {}, after, false);
    WriteAt(m_fd, m_path, 0, SealedHeader(s, m_crc, m_bodyLength).data(), kHeaderSize);
    if (::fdatasync(m_fd) != 0)
        Fail(m_path, "sync");
    TakeThePlace();
    SyncFolder(m_folder);
    m_slotsAt = SlotsAt(m_bodyLength);
}

void CZipJournal::NoteBlock(uint64_t source, const void* bytes, uint32_t count)
{
    if (m_fd < 0 || m_block == 0 || count > m_block)
        return;
    // The slot not holding the last block: that one stays whole until this
    // block's header says its bytes are complete.
    const uint64_t slot = m_slotsAt + (m_sequence % 2) * SlotSize(m_block);
    WriteAt(m_fd, m_path, slot + kSlotHeaderSize, bytes, count);
    std::string head;
    Put64(head, ++m_sequence);
    Put64(head, source);
    platform::put32le(head, count);
    platform::put32le(head, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(head.data()), 20)));
    WriteAt(m_fd, m_path, slot, head.data(), head.size());
    // The blocks written so far start for the disk while the move goes on:
    // the sync that ends the step then waits for little.
    m_unsynced += count;
    if (m_unsynced >= kWritebackBytes) {
        m_unsynced = 0;
        if (auto* file = dynamic_cast<CZipFile*>(m_archive); file && file->GetHandle() >= 0)
            ::sync_file_range(file->GetHandle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

void CZipJournal::Remove()
{
    const int fd = m_fd;
    m_fd = -1;
    m_inStep = false;
    // What the steps wrote is on the disk before a journal that could take
    // them back goes: this step's, and the one BeginInstead's step would
    // replace before its seal; a journal is never emptied first (it is
    // removed by its name only).
    if (fd >= 0 || !m_replaces.empty()) {
        try {
            SyncArchive(*m_archive);
        } catch (...) {
            if (fd >= 0)
                ::close(fd);
            throw;
        }
    }
    if (!m_replaces.empty()) {
        ::unlinkat(m_folder, NameIn(m_replaces).c_str(), 0);
        m_replaces.clear();
    }
    if (fd < 0)
        return;
    // Only the journal this step wrote goes: a name that another program
    // gave to another file meanwhile is left to it, and one it removed is gone.
    const std::string name = NameIn(m_path);
    struct stat own {}, named {};
    if (::fstat(fd, &own) == 0 && ::fstatat(m_folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        (named.st_ino != own.st_ino || named.st_dev != own.st_dev)) {
        ::close(fd);
        platform::trace("zip: another file took the name of the journal " + platform::to_utf8(m_path) +
                        " while its step ran: left as it is");
        return;
    }
    if (::unlinkat(m_folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        // Still there, it must never be applied over what the archive holds
        // from now on: it says its step has not begun.
        const std::string spent = SealedHeader(Step {}, 0, 0);
        if (::pwrite(fd, spent.data(), spent.size(), 0) == static_cast<ssize_t>(spent.size()))
            ::fdatasync(fd);
        ::close(fd);
        errno = error;
        Fail(m_path, "remove");
    }
    ::close(fd);
    SyncFolder(m_folder);
}

void CZipJournal::End() { Remove(); }

void CZipJournal::Discard() noexcept
{
    try {
        Remove();
    } catch (...) {
        ZIP_TRACE("The journal of a change could not be removed.");
    }
}

void CZipJournal::Leave() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    // A journal not sealed in its place is none: the one it would replace stays.
    if (!m_replaces.empty()) {
        ::unlinkat(m_folder, NameIn(m_path).c_str(), 0);
        m_path = m_replaces;
        m_replaces.clear();
    }
    m_fd = -1;
    m_inStep = false;
}

bool CZipJournal::IsLeftBeside(CZipAbstractFile& archive, const CZipString& archivePath)
{
    if (archivePath.empty() || !archive.HasFilePath())
        return false;
    const CZipString path = PathFor(archivePath);
    struct stat st {};
    const char* refusal = nullptr;
    const Folder folder(archivePath);
    const int fd = OpenOwn(folder.fd, NameIn(path), O_RDONLY, st, refusal, WritersOf(archive));
    if (fd < 0)
        return false;
    bool left = false;
    try {
        const Examined e = Examine(fd, path, static_cast<uint64_t>(st.st_size), archive);
        left = e.verdict == Verdict::whole || (e.verdict == Verdict::begun && e.step.length == archive.GetLength());
    } catch (const CZipBaseException&) {
    }
    ::close(fd);
    return left;
}

bool CZipJournal::ReplayNow()
{
    CZipAbstractFile* archive = m_archive;
    const bool journaled = m_inStep && m_fd >= 0 && archive;
    Leave();
    return journaled && Replay(*archive, archive->GetFilePath());
}

bool CZipJournal::Replay(CZipAbstractFile& archive, const CZipString& archivePath)
{
    if (archivePath.empty() || !archive.HasFilePath())
        return false;
    // A way back's journal that never took its place: the way there's, if
    // still beside the archive, is what is replayed.
    CZipJournal journal;
    journal.m_path = PathFor(archivePath);
    journal.m_archive = &archive;
    journal.m_folder = OpenFolderOf(archivePath);
    if (journal.m_folder < 0)
        Fail(journal.m_path, "open");
    const int folder = journal.m_folder;
    RemoveOwnLeftover(folder, NextPathFor(archivePath), archive);
    struct stat st {};
    const char* refusal = nullptr;
    const Writers writers = WritersOf(archive);
    const int fd = OpenOwn(folder, NameIn(journal.m_path), O_RDWR, st, refusal, writers);
    if (fd < 0) {
        if (refusal) {
            SetAside(folder, archivePath, refusal, writers.owner);
            return false;
        }
        if (errno == ENOENT)
            return false;
        Fail(journal.m_path, "open");
    }
    journal.m_fd = fd;
    journal.m_inStep = true;
    const auto fileLength = static_cast<uint64_t>(st.st_size);
    // Empty, it has nothing to keep.
    const Examined e = fileLength == 0 ? Examined {Verdict::begun, "", {}, {}}
                                       : Examine(fd, journal.m_path, fileLength, archive);
    if (e.verdict == Verdict::refused) {
        journal.Leave();
        SetAside(folder, archivePath, e.why, writers.owner);
        return false;
    }
    if (e.verdict == Verdict::begun) {
        // Its step had not changed the archive.
        journal.m_archive = nullptr;
        journal.Leave();
        if (::unlinkat(folder, NameIn(journal.m_path).c_str(), 0) != 0)
            Fail(journal.m_path, "remove");
        SyncFolder(folder);
        return true;
    }
    const Step& s = e.step;
    const uint64_t lengthBefore = archive.GetLength();
    bool whole = true;
    if (s.kind == kKindOverwrite) {
        whole = ApplyRecords(archive, fd, journal.m_path, s);
        if (whole && archive.GetLength() > s.length)
            archive.SetLength(s.length);
    } else {
        journal.m_block = s.block;
        journal.m_slotsAt = SlotsAt(s.bodyLength);
        journal.m_sequence = e.progress.sequence;
        uint64_t start = s.start, end = s.end;
        std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(s.block, s.end - s.start)));
        if (const Progress& p = e.progress; p.sequence > 0) {
            // The block a kill may have cut, again from its slot.
            whole = ReadAt(fd, journal.m_path, p.slotData, block.data(), p.count);
            if (whole)
                ArchiveWrite(archive, s.forward ? p.source + s.distance : p.source - s.distance, block.data(), p.count);
            if (s.forward)
                end = p.source;
            else
                start = p.source + p.count;
        }
        // The rest moves as it would have, each block noted again: a kill
        // now is replayed from here the next time.
        while (whole && start < end) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(block.size(), end - start));
            const uint64_t source = s.forward ? end - n : start;
            // A journal cut meanwhile is not written on: its slots would fill the cut.
            whole = AsLongAsChecked(fd, st) && ArchiveRead(archive, source, block.data(), n) == n;
            if (!whole)
                break;
            journal.NoteBlock(source, block.data(), n);
            ArchiveWrite(archive, s.forward ? source + s.distance : source - s.distance, block.data(), n);
            if (s.forward)
                end -= n;
            else
                start += n;
        }
        if (whole)
            whole = AsLongAsChecked(fd, st) && ApplyRecords(archive, fd, journal.m_path, s);
    }
    // Checked whole a moment ago, the journal or the archive changed under
    // the replay: another program at work on them, which took no lock. The
    // journal stays for the next open, and the archive is not said to be whole.
    // (An overwrite's replay cuts what its step added.)
    std::string changed = ArchiveChangedUnder(folder, archive, archivePath,
                                              s.kind == kKindOverwrite ? std::min(lengthBefore, s.length) : lengthBefore);
    if (!whole && changed.empty())
        changed = JournalChangedUnder(folder, journal.m_path, fd, st);
    if (!whole || !changed.empty())
        CZipFileException::Throw(
            EBUSY, journal.m_path, "apply",
            platform::from_utf8((changed.empty() ? std::string("it or the archive changed") : changed) +
                                " while it was being applied, so another program is at work on them; the journal "
                                "was kept for the next open for writing, which applies it if it still fits the "
                                "archive (the archive may lack entries until then)"));
    journal.End();
    return true;
}

void CZipJournal::Reseal(const CZipString& archivePath)
{
    CZipFile archive(archivePath, CZipFile::modeRead);
    const CZipString path = PathFor(archive.GetFilePath());
    const Folder folder(archive.GetFilePath());
    const int fd = ::openat(folder.fd, NameIn(path).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        Fail(path, "open");
    try {
        struct stat st {};
        uint8_t header[kHeaderSize];
        if (::fstat(fd, &st) != 0 || !ReadAt(fd, path, 0, header, kHeaderSize)) {
            errno = EINVAL;
            Fail(path, "read");
        }
        Step s = StepOf(header);
        const auto fileLength = static_cast<uint64_t>(st.st_size);
        bool whole = false;
        const uint64_t bodyBytes = std::min(s.bodyLength, SubFloored(fileLength, kHeaderSize));
        const uint32_t bodyCrc = BodyCrc(fd, path, bodyBytes, whole);
        s.fingerprint = Fingerprint(archive, fd, path, s, LastBlockBegun(fd, path, s, fileLength), AfterHull(fd, path, s), true);
        WriteAt(fd, path, 0, SealedHeader(s, bodyCrc, bodyBytes).data(), kHeaderSize);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}
