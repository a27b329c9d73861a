#pragma once
// The panes of Bytescope7's window. Each draws only what is visible, so a file
// of any size costs the same to show.
//
// TBytePane: rows of units of a mapped file: the offset of the row's first
//   byte (hex or decimal), each unit in hex in the colours of its code, then
//   the characters. Rows, offsets and positions are 64-bit; the scroll bar is
//   scaled when the rows exceed its range.
// TTextPane: the decoded text of the file, line by line, decoded for the
//   visible lines only; its position is a byte offset.
// TColourListModel: the 65,536 codes in their colours, for the colour editor.
#include "bytescope_colours.h"
#include "bytescope_file.h"

#include <QAbstractListModel>
#include <QAbstractScrollArea>

#include <vector>

// What one row of the byte pane shows.
struct TByteRowPieces {
    bool blank = true; // the row lies past the file's end
    QString offset;
    struct Unit {
        QString hex; // 2 or 4 digits, spaces past the end
        uint16_t code = 0;
        bool inFile = false;
        bool marked = false; // part of the marked bytes (a search hit)
    };
    std::vector<Unit> units;
    QString characters; // one per unit in the file
};

class TBytePane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TBytePane(QWidget* parent = nullptr);

    // The bytes shown (not owned; null and 0 for none). A new source starts at
    // the top without a mark; with keepPlace (the same file at a new size) the
    // rows in view stay where they are, as far as the file still reaches.
    void setSource(const uchar* data, int64_t size, bool keepPlace = false);
    // Bytes [start, start + length) are drawn marked; length 0 for none.
    void setMark(int64_t start, int64_t length);
    int64_t markStart() const { return markStart_; }
    int64_t markLength() const { return markLength_; }
    void setDelicacy(TDelicacy delicacy);
    TDelicacy delicacy() const { return delicacy_; }
    void setHexColumns(int columns);
    int hexColumns() const { return columns_; }
    void setHexOffsets(bool hex);
    void setColours(const TCharacterColours* foreground, const TCharacterColours* background);
    void setLoading(bool loading);

    int64_t rowCount() const;
    int64_t topRow() const { return top_; }
    void setTopRow(int64_t row);
    int64_t currentRow() const { return current_; }
    void setCurrentRow(int64_t row);
    // Rows that fit into the pane.
    int visibleRowCount() const;
    // The width that shows a whole row.
    int neededWidth() const;

    TByteRowPieces rowPieces(int64_t row) const;
    // The character a unit shows: a space for U+FEFF and codes below 32.
    static QChar shownCharacter(uint16_t code);

signals:
    void clicked();
    void homeReleased();
    // Before the pane reads its bytes to draw them.
    void aboutToPaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBar();
    int rowHeight() const;

    const uchar* data_ = nullptr;
    int64_t size_ = 0;
    TDelicacy delicacy_ = as_bytes;
    int columns_ = 16;
    bool hexOffsets_ = true;
    bool loading_ = false;
    const TCharacterColours* fore_ = nullptr;
    const TCharacterColours* back_ = nullptr;
    int64_t top_ = 0;
    int64_t current_ = 0;
    int64_t markStart_ = 0;
    int64_t markLength_ = 0;
    int64_t scale_ = 1; // rows per scroll-bar step
    bool settingScroll_ = false;
};

class TTextPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TTextPane(QWidget* parent = nullptr);

    // With keepPlace (the same file at a new size) the top line stays, as far
    // as the file still reaches.
    void setSource(
        const uchar* data, int64_t size, const kv::ByteFileEncoding& encoding, bool keepPlace = false);
    void clearText() { setSource(nullptr, 0, {}); }
    void setRightToLeft(bool rtl);
    bool rightToLeft() const { return rtl_; }

    // The byte offset at the top of the pane (a line start).
    int64_t topOffset() const { return top_; }
    void setTopOffset(int64_t offset);
    // The highlighted line: the one holding the byte offset, scrolled into view.
    void SetHighlightedRowTo(int64_t byteOffset);
    // The byte offset of the middle character of the highlighted line; -1 for none.
    int64_t HighlightedRowMidCharacter() const;
    // The lines the pane shows now.
    std::vector<kv::DecodedLine> visibleLines() const;

signals:
    void clicked();
    // Before the pane reads its bytes to draw them.
    void aboutToPaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int lineHeight() const;
    int visibleLineCount() const;
    void stepLines(int lines);
    void updateScrollBar();

    const uchar* data_ = nullptr;
    int64_t size_ = 0;
    kv::ByteFileEncoding encoding_;
    bool rtl_ = false;
    int64_t top_ = 0;
    int64_t highlightStart_ = -1;
    int64_t highlightEnd_ = -1;
    bool settingScroll_ = false;
};

class TColourListModel : public QAbstractListModel {
    Q_OBJECT
public:
    TColourListModel(
        const TCharacterColours* foreground, const TCharacterColours* background, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The item's text: the code in 4 hex digits, a space and the character or its name.
    static QString itemText(int code);
    // Everything may have changed colour.
    void coloursChanged();

private:
    const TCharacterColours* fore_;
    const TCharacterColours* back_;
};
