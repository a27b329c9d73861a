#pragma once
// Copying a large file into numbered chunk files and restoring it from them.
//
// MakeChunkFiles cuts FileName into pieces of ChunkSize bytes in Folder, named after the
// file: "big.dat.001", "big.dat.002", ... (at least three digits), and writes the manifest
// "big.dat.kvchunks" beside them. The manifest holds the original name, its size, the chunk
// size, the number of pieces, a CRC-32 of every piece's data, the SHA-256 of the whole file
// and its permission bits (layout in docs/formats.md). With ZipToo every piece is a zip
// archive holding that piece's data as its one member. Pieces and manifest are written
// under temporary names (".kvchunk-<process id>-XXXXXX") and renamed once all are whole, the
// manifest last; what a failed or killed run leaves is cleared by the next run.
//
// RestoreAllChunks is driven by the manifest only (never by ChunkSize): it finds the
// manifest from the first piece's name (or takes the manifest itself) and copies the pieces
// in one pass into a hidden temporary file in Folder, checking every piece against its CRC
// and the whole against the SHA-256 on the way. A failed check removes the temporary file;
// only a verified file, synced once, is given the original name (and the original's
// permission bits), which must not exist yet. Pieces and manifest must be regular files: a
// pipe or device put in their place is refused without being waited on.
// Pieces and manifest are deleted (DeleteAfterRestore) only after that. Making pieces syncs
// nothing (like any copy); the system writes them out in its own time.
//
// Plain pieces are copied by the kernel on a thread of their own (through a buffer where the
// kernel cannot copy between the two files), and the bytes as written are read back for the
// CRCs and the hash, each of which runs on a thread of its own; so the manifest describes
// the pieces as written and a restore checks the very file it renames. Zipped pieces are
// read and written through libzip. Memory use does not depend on the file's size.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

// CRC-32 (the polynomial of zip and PNG), continued from `crc` (0 to start).
uint32_t Crc32(uint32_t crc, const char* data, size_t n);

// What a manifest says.
struct TChunkManifest {
    static constexpr uint32_t kVersion = 2;
    // The layout's version: what was read, or the current one; toBytes() writes that layout.
    uint32_t version = kVersion;
    static constexpr uint32_t kFlagZipped = 1;
    QString baseName; // the original file's name without folder
    uint64_t totalSize = 0;
    uint64_t chunkSize = 0;
    bool zipped = false;
    QList<uint32_t> crcs; // one per piece, of the piece's data
    QByteArray sha256; // 32 bytes, of the whole file
    // The original's permission bits (0777 at most); from a version 1 manifest, which does
    // not hold them, the mode of a new file of the user.
    uint32_t mode = 0644;

    int pieceCount() const { return int(crcs.size()); }
    // The data bytes of piece i (0-based).
    uint64_t pieceLength(int i) const;
    QByteArray toBytes() const;
    // The manifest read from bytes; nothing when the bytes are not a valid manifest of this
    // or an older version (wrong magic, unknown version, sizes that do not add up, a base
    // name that is not a plain file name, a failed check sum). `error` says why.
    static std::optional<TChunkManifest> fromBytes(const QByteArray& bytes, QString* error = nullptr);
};

// Removes from `folder` what chunking and restoring runs of processes that are gone left
// behind (their temporaries, and the pieces of a set whose manifest they never committed);
// the number of files removed. Every run clears its folders this way before it starts.
int ClearLeftTemporaries(const QString& folder);

// "name.ext.001": the piece's file name for piece i (0-based) of `count`.
QString ChunkPieceName(const QString& baseName, int index, int count);
QString ChunkManifestName(const QString& baseName);
// The manifest's full name for a piece's or the manifest's own full name; empty when the
// name is neither.
QString ChunkManifestFor(const QString& pieceOrManifest);

class TFileChunker {
public:
    // ---- Settings ----
    QString FileName; // to chunk: the big file; to restore: the first piece (or the manifest)
    QString Folder; // where pieces go, or where the restored file goes
    int64_t ChunkSize = 1400000;
    bool ZipToo = false;
    bool DeleteAfterRestore = false;
    bool WaitForNewDisk = false; // kept for the settings; pieces always go to one folder

    // Called with the share done (0-100); false stops the work (which then fails).
    std::function<bool(int percent)> OnProgress;

    // Makes the pieces and the manifest; the number of pieces, or 0 with LastError set. An
    // existing piece or manifest of the same name is never replaced: the run is refused.
    // On failure the pieces written by this run are removed again.
    int MakeChunkFiles();
    // The first piece's full name after MakeChunkFiles.
    QString FirstChunkName() const { return firstChunk_; }

    // Restores the file; false with LastError set (pieces are then kept).
    bool RestoreAllChunks();
    // The restored file's full name (also set, for the message, when restoring fails after
    // the manifest was read).
    QString RestoredFileName() const { return restored_; }

    QString LastError;

private:
    bool progress(uint64_t done, uint64_t total);
    QString firstChunk_;
    QString restored_;
};

} // namespace kv
