// The journal of an archive changed in place, "<archive>-journal" beside it,
// which lets the next open for writing finish or take back the one step of a
// change that a kill interrupted, so that no entry whole before the step is
// lost. Two kinds of step:
// - an overwrite: the bytes it will replace are kept first; replaying puts
//   them back (the step is taken back);
// - a move of a range by a distance, with the bytes to write once it is done
//   (headers in front of moved data): replaying finishes it. Each block's
//   bytes go to one of two slots before the block is written, so the block a
//   kill cut short is written again from its slot and the rest is moved on.
//
// A journal is bound to its archive: it holds the archive's length and a
// CRC of samples of the bytes the step leaves as they were (or can tell
// what they were), and every offset, length and record it holds must lie in
// that archive. One that is not whole, not ours, or not for the archive as it
// now is is never applied: it is set aside as "<archive>-journal.not-applied"
// and the open goes on with the archive as it stands. Replaying reads and
// writes the journal only as a regular file with one link, never through a
// link, and costs at most a few passes over the archive's own length.
//
// Syncs keep the order a rollback journal needs against a power cut too:
// before a step writes, the journal and the folder (for an overwrite the
// archive first, whose bytes the journal binds); before the journal goes,
// the archive, and the folder after. The blocks and slots of a move are not
// synced one by one (they serve against a kill), so a power cut inside a
// move can still cost the bytes it was carrying. A journal a kill cut before
// its seal is removed: its step had written nothing.
//
// A journal is ours only when the archive's owner or the user opening it
// made it and no one else may write it; another user's is never applied,
// emptied or removed, and where it cannot be set aside the open or the
// change is refused, saying so. Journals are reached through the archive's
// folder, by name.
//
// An archive whose name leaves no room for "-journal" (255 bytes) gets a
// shorter name in the same folder, made from its own and its SHA-256, with an
// ending ("~journal") no plain journal name has. (An older release's shorter
// names, with an FNV-1a tag, are not looked at: one may be another archive's.)
// The format and its checks are in ZipJournalFormat.h. Offsets are the file's
// own. Caller's thread only. Throws CZipFileException naming the journal when
// it cannot be written.
#pragma once

#include "zip/ZipString.h"

#include <cstdint>
#include <string>

class CZipAbstractFile;

class CZipJournal {
public:
    CZipJournal() = default;
    // A step still open keeps its journal for the next open.
    ~CZipJournal();
    CZipJournal(const CZipJournal&) = delete;
    CZipJournal& operator=(const CZipJournal&) = delete;

    static CZipString PathFor(const CZipString& archivePath);
    // Where a journal that was not applied goes (the first such name; later
    // ones are numbered).
    static CZipString NotAppliedPathFor(const CZipString& archivePath);
    // Where BeginInstead's journal is written until it takes the open step's place.
    static CZipString NextPathFor(const CZipString& archivePath);
    // True when the journal beside the archive holds a step of a change made
    // to this archive and cut short (read only: nothing is written or moved).
    static bool IsLeftBeside(CZipAbstractFile& archive, const CZipString& archivePath);
    // Finishes or takes back the step the journal beside the archive holds,
    // then removes it; one whose step had not begun is only removed, and one
    // that cannot be applied is set aside. True when the archive now stands
    // as the step began or ended; false when there was none or it was set aside.
    static bool Replay(CZipAbstractFile& archive, const CZipString& archivePath);
    // For tests and fuzzing: seals the journal beside the archive again over
    // whatever its header and records now say (its CRC and its binding to the
    // archive as it stands), so that a crafted journal meets every later check.
    static void Reseal(const CZipString& archivePath);

    // Starts a step on the archive's file. A file with no path on a disk
    // (a memory file) gets none: the calls below then do nothing.
    void Begin(CZipAbstractFile& archive);
    // Starts a step whose journal takes the place of the open step's only
    // once it is sealed: until then a kill replays the open step's.
    void BeginInstead(CZipAbstractFile& archive);
    // The journal of a step: an overwrite keeping `kept` bytes; a move of
    // `length` bytes in blocks of `block`, writing `after` bytes once done.
    static uint64_t OverwriteSize(uint64_t kept);
    static uint64_t MoveSize(uint64_t length, uint32_t block, uint64_t after);
    // Makes sure a journal of `bytes` can be written beside the archive: one
    // that long is made and removed again. Throws as Begin and Seal do; no
    // step may be open.
    void ProveRoom(CZipAbstractFile& archive, uint64_t bytes);
    bool InStep() const { return m_inStep; }
    // An overwrite step: keeps the bytes of [offset, offset + count) the file
    // holds now (what lies past its end is nothing to put back).
    void Keep(uint64_t offset, uint64_t count);
    // A move step: [start, end) goes distance bytes towards the end (forward)
    // or the beginning, in blocks of at most `block` bytes; `after` are the
    // bytes written at `afterOffset` once it is done (may be empty).
    void Move(uint64_t start, uint64_t end, uint64_t distance, bool forward, uint32_t block);
    void WriteAfterMove(uint64_t offset, const std::string& bytes);
    // Makes the step durable; only now may the archive change.
    void Seal();
    // Before a block of the move is written: its source offset and bytes.
    void NoteBlock(uint64_t source, const void* bytes, uint32_t count);
    // The step is done: the archive is synced, then its journal goes.
    void End();
    // A failure was mended in the process: the journal goes unreplayed.
    void Discard() noexcept;
    // Closes the journal but keeps it for the next open.
    void Leave() noexcept;
    // Replays the open step's journal now, as the next open would (an
    // overwrite taken back, a move finished). False when the step has no
    // journal (a memory file) or its journal was set aside; throws as Replay
    // does, the journal then kept.
    bool ReplayNow();

private:
    // A new step's state (every field Begin sets before it makes the journal).
    void ResetStep(CZipAbstractFile& archive);
    void Append(const void* bytes, uint64_t count);
    void Remove();
    // The sealed journal of BeginInstead's step takes the open step's name.
    void TakeThePlace();
    // Creates the step's journal at `path`, with a header that says the step
    // has not begun.
    void Create(const CZipString& path);
    // Removes the file at `path` (in the archive's `folder`) when it proves
    // to be a journal of ours.
    static void RemoveOwnLeftover(int folder, const CZipString& path, CZipAbstractFile& archive);

    bool m_inStep = false;
    int m_fd = -1;
    // The archive's folder, through which its journals are reached by name.
    int m_folder = -1;
    CZipString m_path;
    // BeginInstead's step: the journal its own (at NextPathFor) replaces.
    CZipString m_replaces;
    CZipAbstractFile* m_archive = nullptr;
    // The move's fields, written into the header when sealing; the records
    // go straight to the file behind it.
    uint64_t m_start = 0, m_end = 0, m_distance = 0;
    bool m_forward = false;
    uint32_t m_block = 0;
    uint64_t m_bodyLength = 0;
    uint32_t m_records = 0;
    uint32_t m_crc = 0;
    // The furthest byte the step said it writes, and the hull of the writes
    // after a move.
    uint64_t m_writeEnd = 0;
    uint64_t m_afterBegin = UINT64_MAX, m_afterEnd = 0;
    uint64_t m_slotsAt = 0;
    uint64_t m_sequence = 0;
    // Bytes a move wrote since their writeback was last started.
    uint64_t m_unsynced = 0;
};
