/*
 * Builds a rich-text document in memory as a list of runs and turns it into either plain text or
 * RTF bytes. AddText, AddTab and AddLineBreak each append a run stamped with the current size,
 * colour and weight set by SetFontSize, SetColour and SetBold. Neighbouring text runs that look
 * alike are merged. ToRtf writes a colour table from the colours the runs use, then emits only the
 * attribute words that change from one run to the next. SaveToFile hands those bytes to
 * saveFileAtomically.
 */
#include "kv_rtf_writer.h"

#include "kv_files.h"

#include <algorithm>

namespace kv {

// Resets text and attributes but leaves the BeginUpdate nesting depth as it is.
void RtfDocument::Clear()
{
    runs_.clear();
    size_ = 12;
    colour_ = kBlack;
    bold_ = false;
}

void RtfDocument::SetFontSize(int points)
{
    // The size is written as \fs in half-points, so the clamp keeps that number between 2 and
    // 3276.
    size_ = std::clamp(points, 1, 1638);
}

void RtfDocument::AddText(const QString& text)
{
    if (text.isEmpty())
        return;
    // A text run is only extended when its size, colour and weight all match the current ones; TAB
    // and break runs are never extended, so text after them always starts a new run.
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (last.kind == Kind::Text && last.size == size_ && last.colour == colour_ && last.bold == bold_) {
            last.text += text;
            return;
        }
    }
    runs_.push_back({ Kind::Text, text, size_, colour_, bold_ });
}

void RtfDocument::AddTab()
{
    runs_.push_back({ Kind::Tab, {}, size_, colour_, bold_ });
}

void RtfDocument::AddLineBreak()
{
    runs_.push_back({ Kind::Break, {}, size_, colour_, bold_ });
}

// Counts break runs, plus one more line when any run follows the last break; for example Text,
// Break, Text gives 2, and Text, Break gives 1.
int RtfDocument::LineCount() const
{
    int lines = 0;
    bool open = false;
    for (const Run& r : runs_) {
        if (r.kind == Kind::Break) {
            ++lines;
            open = false;
        } else {
            open = true;
        }
    }
    return lines + (open ? 1 : 0);
}

QString RtfDocument::PlainText() const
{
    QString out;
    for (const Run& r : runs_) {
        switch (r.kind) {
        case Kind::Text:
            for (QChar c : r.text)
                out += c.unicode() < 0x20 ? QChar(u' ') : c;
            break;
        case Kind::Tab:
            out += u'\t';
            break;
        case Kind::Break:
            out += QStringLiteral("\r\n");
            break;
        }
    }
    return out;
}

QByteArray RtfDocument::EscapedText(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x20) {
            out += ' ';
        } else if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c <= 0x7E) {
            out += char(c);
        } else {
            // \uN takes a signed 16-bit number; "?" is what readers without
            // Unicode show instead (\uc1).
            out += "\\u";
            out += QByteArray::number(int(int16_t(c)));
            out += '?';
        }
    }
    return out;
}

QByteArray RtfDocument::ToRtf() const
{
    // Black is always entry 0, so the colour table is never empty and black text always gets \cf1.
    std::vector<uint32_t> colours { kBlack };
    for (const Run& r : runs_)
        if (std::find(colours.begin(), colours.end(), r.colour) == colours.end())
            colours.push_back(r.colour);
    auto colourIndex = [&](uint32_t rgb) {
        // Adds 1 because the table written below starts with an empty entry (";") at index 0;
        // colours {black, red} therefore become \cf1 and \cf2.
        return int(std::find(colours.begin(), colours.end(), rgb) - colours.begin()) + 1;
    };

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                     "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n{\\colortbl ;";
    for (uint32_t rgb : colours) {
        out += "\\red" + QByteArray::number((rgb >> 16) & 0xFF);
        out += "\\green" + QByteArray::number((rgb >> 8) & 0xFF);
        out += "\\blue" + QByteArray::number(rgb & 0xFF) + ';';
    }
    out += "}\r\n\\viewkind4\\pard\\f0";

    // Starting at -1 matches no real value, so the first text or TAB run always writes \fs, \cf
    // and \b; after that only changed attributes are written.
    int size = -1;
    int colour = -1;
    int bold = -1;
    for (const Run& r : runs_) {
        if (r.kind == Kind::Break) {
            out += "\\par\r\n";
            continue;
        }
        QByteArray attrs;
        if (r.size != size)
            attrs += "\\fs" + QByteArray::number(r.size * 2);
        if (colourIndex(r.colour) != colour)
            attrs += "\\cf" + QByteArray::number(colourIndex(r.colour));
        if (int(r.bold) != bold)
            attrs += r.bold ? "\\b" : "\\b0";
        size = r.size;
        colour = colourIndex(r.colour);
        bold = int(r.bold);
        if (r.kind == Kind::Tab) {
            // The space after \tab ends the control word and is consumed by the reader, so it adds
            // no blank.
            out += attrs + "\\tab ";
        } else {
            if (!attrs.isEmpty())
                out += attrs + ' ';
            out += EscapedText(r.text);
        }
    }
    out += "\r\n}\r\n";
    return out;
}

bool RtfDocument::SaveToFile(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    return saveFileAtomically(fileName, ToRtf());
}

} // namespace kv
