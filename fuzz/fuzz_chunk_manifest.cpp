// Outside bytes met by the file chunker: a chunk manifest, read as the restore reads it.
#include "kv_file_chunker.h"
#include "kv_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto m = kv::TChunkManifest::fromBytes(bytes);
    if (m) {
        // A manifest that reads must describe pieces that add up to its size.
        uint64_t sum = 0;
        for (int i = 0; i < m->pieceCount(); ++i)
            sum += m->pieceLength(i);
        if (sum != m->totalSize || m->toBytes() != bytes)
            __builtin_trap();
    }
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    kv::TChunkManifest m;
    m.baseName = QStringLiteral("big.dat");
    m.totalSize = 3001;
    m.chunkSize = 1000;
    m.crcs = { 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u };
    m.sha256 = QByteArray(32, '\x5A');
    kv::fuzz::writeSeed(dir, QStringLiteral("plain.kvchunks"), m.toBytes());
    m.zipped = true;
    kv::fuzz::writeSeed(dir, QStringLiteral("zipped.kvchunks"), m.toBytes());
    m.mode = 0640;
    kv::fuzz::writeSeed(dir, QStringLiteral("mode.kvchunks"), m.toBytes());
    m.version = 1; // the older layout, without the mode
    kv::fuzz::writeSeed(dir, QStringLiteral("version1.kvchunks"), m.toBytes());
}
