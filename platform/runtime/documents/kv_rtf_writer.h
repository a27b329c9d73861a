#pragma once
// A small rich-text (RTF) document builder: runs of text with a font size, a
// colour and a weight, TABs and line breaks, written out as an RTF 1 file.
// It stands where a program would otherwise build a document in a rich-edit
// control and save that control's contents, so engines can write rich text
// without widgets.
//
// Text given to AddText never changes the document's structure: "\", "{" and
// "}" are escaped, every character above 0x7E is written as a Unicode escape
// (\uN? per UTF-16 unit), and control characters (TAB, CR, LF and the rest
// below 0x20) become blanks. TABs and line breaks are only made by AddTab and
// AddLineBreak.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

class RtfDocument {
public:
    // Colours are 0x00RRGGBB.
    static constexpr uint32_t kBlack = 0x000000;

    // Forgets all text and sets the font size, colour and weight back to 12 pt,
    // black, regular.
    void Clear();

    // Suspends and resumes updates, as a control would; a document has nothing to
    // repaint, so they only nest.
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate()
    {
        if (updateDepth_ > 0)
            --updateDepth_;
    }
    bool Updating() const { return updateDepth_ > 0; }

    // Attributes of the text added from now on. Sizes are in points (1..1638).
    void SetFontSize(int points);
    void SetColour(uint32_t rgb) { colour_ = rgb & 0xFFFFFF; }
    void SetBold(bool bold) { bold_ = bold; }
    int FontSize() const { return size_; }
    uint32_t Colour() const { return colour_; }

    void AddText(const QString& text);
    void AddTab();
    // Ends the current line (paragraph).
    void AddLineBreak();

    // Lines the document holds: the finished lines plus a last line that holds
    // text. An empty document has none.
    int LineCount() const;
    // The document's text without attributes; a TAB as TAB, a line break as CR LF.
    QString PlainText() const;

    // The whole document as RTF bytes (ASCII).
    QByteArray ToRtf() const;
    // Writes ToRtf to the file, replacing it only when the whole file was
    // written. False when the file could not be written.
    bool SaveToFile(const QString& fileName) const;

    // The RTF form of a text as AddText writes it (without attributes).
    static QByteArray EscapedText(const QString& text);

private:
    enum class Kind : uint8_t { Text, Tab, Break };
    struct Run {
        Kind kind = Kind::Text;
        QString text;
        int size = 12;
        uint32_t colour = kBlack;
        bool bold = false;
    };
    std::vector<Run> runs_;
    int size_ = 12;
    uint32_t colour_ = kBlack;
    bool bold_ = false;
    int updateDepth_ = 0;
};

} // namespace kv
