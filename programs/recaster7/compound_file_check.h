#pragma once
// Checks the structure of a compound file (the container of legacy Office
// documents) before a library that trusts it is given the file: the header's
// sizes and sector counts, the allocation table, the directory and the sector
// chains of every stream must all lie inside the file, with no loops. A file
// that fails is refused with a reason; nothing is allocated by what the file
// merely claims (every table read is bounded by the file's own size).
//
//   QString why;
//   if (!kv::checkCompoundFile(bytes, { "Workbook", "Book" }, why))
//       return DocumentText::failed(why);
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv {

// True when the bytes are a well-formed compound file holding a stream named
// one of `wantedStreams` (compared ignoring case; none asked: any file will do).
// False with a reason for the user otherwise.
bool checkCompoundFile(const QByteArray& bytes, const QStringList& wantedStreams, QString& reason);

} // namespace kv
