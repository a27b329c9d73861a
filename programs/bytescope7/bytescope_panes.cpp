/*
 * Provides two scrolling views over bytes owned elsewhere and a list model of per-code colours.
 * TBytePane works in rows of columns_ bytes: top_ and current_ are row indices, and paintEvent
 * builds each visible row with rowPieces and draws the offset, the hex units and then the
 * characters. Its vertical scroll bar is divided by scale_ so 64-bit row counts fit an int range,
 * and settingScroll_ stops the pane's own scroll-bar changes from coming back through
 * scrollContentsBy. TTextPane keeps top_ as a byte offset at a line start, maps it proportionally
 * onto the scroll bar, and decodes only the lines in view. TColourListModel reads two colour
 * tables it does not own, and coloursChanged must be called after they change.
 */
#include "bytescope_panes.h"

#include "resource_strings.h"
#include "kv_styles.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <climits>

namespace {

// Upper bound on scroll-bar steps, so every value stays in int range; both panes map their 64-bit
// positions onto at most this many steps.
constexpr int64_t kMaxScrollSteps = 1 << 30;

// Row height, needed width and painting all call this, so they agree on one fixed-pitch 10-point
// font.
QFont fixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    return font;
}

} // namespace

// ---- TBytePane ----

TBytePane::TBytePane(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // Strong focus lets both clicks and Tab give focus, which the key navigation and the dotted
    // focus frame in paintEvent rely on.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    // A range of 0..0 leaves nothing to scroll horizontally.
    horizontalScrollBar()->setRange(0, 0);
}

void TBytePane::setSource(const uchar* data, int64_t size, bool keepPlace)
{
    data_ = data;
    size_ = size;
    if (!keepPlace) {
        top_ = 0;
        current_ = 0;
        markStart_ = markLength_ = 0;
    }
    // With no rows this gives 0, so current_ becomes 0.
    const int64_t lastRow = std::max<int64_t>(0, rowCount() - 1);
    current_ = std::min(current_, lastRow);
    // A mark that reaches past the new end is dropped whole, not shortened.
    if (markStart_ + markLength_ > size_)
        markStart_ = markLength_ = 0;
    // The scroll bar is updated before setTopRow so that the new row count and the new scale_ are
    // used when top_ is clamped.
    updateScrollBar();
    setTopRow(top_);
}

void TBytePane::setMark(int64_t start, int64_t length)
{
    // Negative values become 0; the mark is not checked against size_ here.
    markStart_ = std::max<int64_t>(0, start);
    markLength_ = std::max<int64_t>(0, length);
    viewport()->update();
}

void TBytePane::setDelicacy(TDelicacy delicacy)
{
    if (delicacy_ == delicacy)
        return;
    delicacy_ = delicacy;
    viewport()->update();
}

void TBytePane::setHexColumns(int columns)
{
    // Example of the re-anchoring below: top row 10 at 16 columns is byte 160; at 8 columns top
    // becomes row 20, and at 12 columns it becomes row 13 (byte 156), so byte 160 stays in view.
    columns = std::clamp(columns, 2, 16);
    if (columns_ == columns)
        return;
    // The first byte at the top stays in view.
    const int64_t firstByte = top_ * columns_;
    const int64_t currentByte = current_ * columns_;
    columns_ = columns;
    top_ = firstByte / columns_;
    current_ = currentByte / columns_;
    updateScrollBar();
    setTopRow(top_);
    viewport()->update();
}

void TBytePane::setHexOffsets(bool hex)
{
    hexOffsets_ = hex;
    viewport()->update();
}

void TBytePane::setColours(const TCharacterColours* foreground, const TCharacterColours* background)
{
    fore_ = foreground;
    back_ = background;
    viewport()->update();
}

void TBytePane::setLoading(bool loading)
{
    loading_ = loading;
    // Starting to load requests no repaint; any paint while loading_ is set fills only the base
    // colour.
    if (!loading)
        viewport()->update();
}

int64_t TBytePane::rowCount() const
{
    // A size without data still counts rows; rowPieces returns those rows blank.
    return data_ || size_ > 0 ? kv::byteRowCount(size_, columns_) : 0;
}

int TBytePane::rowHeight() const
{
    // Two pixels of spacing on top of the fixed font's height.
    return QFontMetrics(fixedFont()).height() + 2;
}

int TBytePane::visibleRowCount() const
{
    // At least 1, so paging and scroll arithmetic never use zero, even in a viewport shorter than
    // one row.
    return std::max(1, viewport()->height() / rowHeight());
}

int TBytePane::neededWidth() const
{
    // Sum of the parts paintEvent lays out: 21 X for the offset and its gap, hex units of 2 or 4
    // digits plus one space each, columns_ + 1 character cells, then the scroll bar and both
    // frames. For example, 16 byte columns give 21x + 48x + 17m.
    const int x = QFontMetrics(fixedFont()).horizontalAdvance(u'X');
    const int m = QFontMetrics(font()).horizontalAdvance(u'M');
    const int unitChars = delicacy_ == as_words ? 5 : 3;
    // A row of words can start on the even byte before its first byte. For example, 5 columns
    // starting at byte 5 show words at 4, 6 and 8, which is 5 / 2 + 1 = 3 units.
    const int units = delicacy_ == as_words ? columns_ / 2 + 1 : columns_;
    return 21 * x + units * unitChars * x + (columns_ + 1) * m + verticalScrollBar()->sizeHint().width()
        + 2 * frameWidth();
}

void TBytePane::updateScrollBar()
{
    const int64_t maxTop = std::max<int64_t>(0, rowCount() - visibleRowCount());
    // Rows per step, rounded up. For example, maxTop of 3,000,000,000 rows gives scale 3 and a
    // range of 0..1,000,000,000; below 2^30 rows the scale stays 1.
    scale_ = std::max<int64_t>(1, (maxTop + kMaxScrollSteps - 1) / kMaxScrollSteps);
    // setRange and setValue can call scrollContentsBy, which would otherwise replace top_ with the
    // truncated value times scale_.
    settingScroll_ = true;
    verticalScrollBar()->setRange(0, int(maxTop / scale_));
    verticalScrollBar()->setPageStep(int(std::max<int64_t>(1, visibleRowCount() / scale_)));
    verticalScrollBar()->setValue(int(top_ / scale_));
    settingScroll_ = false;
}

void TBytePane::setTopRow(int64_t row)
{
    const int64_t maxTop = std::max<int64_t>(0, rowCount() - visibleRowCount());
    // The clamp lets the last page fill the pane; a file shorter than the pane keeps top_ at 0.
    top_ = std::clamp<int64_t>(row, 0, maxTop);
    settingScroll_ = true;
    verticalScrollBar()->setValue(int(top_ / scale_));
    settingScroll_ = false;
    viewport()->update();
}

void TBytePane::setCurrentRow(int64_t row)
{
    // The current row is clamped, then scrolled into view by the smallest move. For example, with
    // top 100 and 30 visible rows, moving to row 135 sets top to 106.
    current_ = std::clamp<int64_t>(row, 0, std::max<int64_t>(0, rowCount() - 1));
    if (current_ < top_)
        setTopRow(current_);
    else if (current_ >= top_ + visibleRowCount())
        setTopRow(current_ - visibleRowCount() + 1);
    viewport()->update();
}

void TBytePane::scrollContentsBy(int, int)
{
    // Qt calls this when the scroll bar moves; dx and dy are ignored because the whole viewport is
    // redrawn from top_.
    if (settingScroll_)
        return;
    const int value = verticalScrollBar()->value();
    // At the maximum, the exact last top row is used, because truncating by scale_ would leave
    // rows unreachable. For example, maxTop 3,000,000,002 at scale 3 gives maximum 1,000,000,000,
    // and that times 3 falls two rows short.
    top_ = value == verticalScrollBar()->maximum() ? std::max<int64_t>(0, rowCount() - visibleRowCount())
                                                   : int64_t(value) * scale_;
    viewport()->update();
}

void TBytePane::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the visible row count, and with it maxTop, the range and the scale.
    updateScrollBar();
}

QChar TBytePane::shownCharacter(uint16_t code)
{
    if (code < 32 || code == 0xFEFF)
        return u' ';
    return QChar(code);
}

TByteRowPieces TBytePane::rowPieces(int64_t row) const
{
    TByteRowPieces pieces;
    // Rows before 0, rows past the last full multiple of columns_, and rows without data come back
    // blank.
    if (row < 0 || row > size_ / columns_ || !data_)
        return pieces;
    pieces.blank = false;
    const int64_t first = row * columns_;
    pieces.offset = kv::byteOffsetText(first, hexOffsets_);
    const int digits = delicacy_ == as_words ? 4 : 2;
    const int step = delicacy_ == as_words ? 2 : 1;
    // A row of words starts on an even byte (columns may be odd).
    for (int64_t pos = delicacy_ == as_words ? (first & ~int64_t(1)) : first; pos < first + columns_;
         pos += step) {
        TByteRowPieces::Unit unit;
        if (pos < size_) {
            unit.code = kv::unitAt(data_, size_, pos, delicacy_);
            unit.inFile = true;
            // For example, code 10 in byte mode gives "0A", and 0x20AC in word mode gives "20AC".
            unit.hex = QStringLiteral("%1").arg(unit.code, digits, 16, QLatin1Char('0')).toUpper();
            // A unit is marked when any of its bytes overlaps [markStart_, markStart_ +
            // markLength_). For example, a mark with start 5 and length 2 marks the word at 4,
            // since 4 < 7 and 6 > 5.
            unit.marked = pos < markStart_ + markLength_ && pos + step > markStart_;
            pieces.characters += shownCharacter(unit.code);
        } else {
            unit.hex = QString(digits, u' ');
        }
        pieces.units.push_back(unit);
    }
    return pieces;
}

void TBytePane::paintEvent(QPaintEvent*)
{
    // The signal is emitted before any byte is read, so a listener can act first.
    emit aboutToPaint();
    QPainter painter(viewport());
    const QPalette pal = palette();
    painter.fillRect(viewport()->rect(), pal.base());
    if (loading_)
        return;
    const QFont hexFont = fixedFont();
    const QFontMetrics hexMetrics(hexFont);
    const QFontMetrics charMetrics(font());
    const int x = hexMetrics.horizontalAdvance(u'X');
    const int m = charMetrics.horizontalAdvance(u'M');
    const int h = rowHeight();
    // One extra row so that a partly visible bottom row is drawn.
    const int rows = viewport()->height() / h + 1;
    const int width = viewport()->width();
    for (int i = 0; i < rows; ++i) {
        const int64_t row = top_ + i;
        if (row >= rowCount())
            break;
        const QRect rect(0, i * h, width, h);
        const TByteRowPieces pieces = rowPieces(row);
        if (pieces.blank)
            continue;
        const bool selected = row == current_;
        painter.fillRect(rect, selected ? pal.highlight() : pal.base());
        const QColor rowText = selected ? pal.highlightedText().color() : pal.text().color();
        painter.setFont(hexFont);
        painter.setPen(rowText);
        // The offset ends at the width of ten "X" (more for offsets past 4 GB).
        const int offsetEnd = x * std::max<int>(10, int(pieces.offset.size()) + 1);
        painter.drawText(
            QRect(0, rect.top(), offsetEnd, h), Qt::AlignRight | Qt::AlignVCenter, pieces.offset);
        // The hex starts at 20x or 2x past the offset box, whichever is further right; for a 13x
        // box that is still 20x.
        int left = std::max(20 * x, offsetEnd + 2 * x);
        for (const auto& unit : pieces.units) {
            const int w = x * int(unit.hex.size());
            // Marked units always use the highlight colours. Other in-file units use the colour
            // tables indexed by code when they are set, falling back to the base colour and the
            // row's text colour. Units past the end get no fill.
            if (unit.marked) {
                painter.fillRect(QRect(left, rect.top(), w, h), pal.highlight());
                painter.setPen(pal.highlightedText().color());
            } else if (unit.inFile) {
                painter.fillRect(QRect(left, rect.top(), w, h),
                    back_ ? kv::colourFromBGR((*back_)[unit.code]) : pal.base().color());
                painter.setPen(fore_ ? kv::colourFromBGR((*fore_)[unit.code]) : rowText);
            }
            painter.drawText(QRect(left, rect.top(), w, h), Qt::AlignLeft | Qt::AlignVCenter, unit.hex);
            painter.setPen(rowText);
            left += w + x; // one space in the row's colours
        }
        // The characters, on the style's light background.
        painter.setFont(font());
        // left already includes one X after the last unit, so the characters start two X widths
        // after the hex.
        const int charsLeft = left + x;
        painter.fillRect(
            QRect(charsLeft, rect.top(), m * columns_ + 2, h), GetABaseTMSGradientBackgroundLightColour());
        painter.setPen(pal.text().color());
        int cx = charsLeft;
        for (QChar c : pieces.characters) {
            // A character with no advance in this font is drawn as code 0x7F so that its cell
            // still shows something.
            const QChar shown = charMetrics.horizontalAdvance(c) == 0 ? QChar(0x7F) : c;
            painter.drawText(
                QRect(cx, rect.top(), m, h), Qt::AlignHCenter | Qt::AlignVCenter, QString(shown));
            cx += m;
        }
        // The dotted frame marks the current row only while the pane has focus.
        if (selected && hasFocus()) {
            painter.setPen(QPen(rowText, 1, Qt::DotLine));
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
    }
}

void TBytePane::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    // The row under the click; a click below the last row is clamped to the last row by
    // setCurrentRow.
    setCurrentRow(top_ + event->position().toPoint().y() / rowHeight());
    emit clicked();
}

void TBytePane::keyPressEvent(QKeyEvent* event)
{
    const int page = visibleRowCount();
    // Each key moves the current row, and setCurrentRow scrolls it into view. Unhandled keys go to
    // the base class.
    switch (event->key()) {
    case Qt::Key_Up:
        setCurrentRow(current_ - 1);
        break;
    case Qt::Key_Down:
        setCurrentRow(current_ + 1);
        break;
    case Qt::Key_PageUp:
        setCurrentRow(current_ - page);
        break;
    case Qt::Key_PageDown:
        setCurrentRow(current_ + page);
        break;
    case Qt::Key_Home:
        setCurrentRow(0);
        break;
    case Qt::Key_End:
        setCurrentRow(rowCount() - 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}

void TBytePane::keyReleaseEvent(QKeyEvent* event)
{
    // Sent only on a real release, not on auto-repeat, and the base class still gets the event.
    if (event->key() == Qt::Key_Home && !event->isAutoRepeat())
        emit homeReleased();
    QAbstractScrollArea::keyReleaseEvent(event);
}

// ---- TTextPane ----

TTextPane::TTextPane(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
}

void TTextPane::setSource(
    const uchar* data, int64_t size, const kv::ByteFileEncoding& encoding, bool keepPlace)
{
    data_ = data;
    size_ = size;
    encoding_ = encoding;
    // top_ is snapped back to the line start at or before the old top, clamped to the new size.
    // The highlight survives unless it ends past the new size.
    if (keepPlace && data_) {
        top_ = kv::lineStartAt(data_, size_, std::min(top_, size_), encoding_);
        if (highlightEnd_ > size_)
            highlightStart_ = highlightEnd_ = -1;
    } else {
        // A new source starts just past the byte-order mark, using the encoding's bomSize.
        top_ = encoding.bomSize;
        highlightStart_ = highlightEnd_ = -1;
    }
    updateScrollBar();
    viewport()->update();
}

void TTextPane::setRightToLeft(bool rtl)
{
    rtl_ = rtl;
    viewport()->update();
}

int TTextPane::lineHeight() const
{
    // Uses the widget's own font, not the byte pane's fixed font.
    return fontMetrics().height() + 2;
}
int TTextPane::visibleLineCount() const
{
    return std::max(1, viewport()->height() / lineHeight());
}

void TTextPane::updateScrollBar()
{
    settingScroll_ = true;
    // Up to 2^30 steps, each standing for size_ / steps bytes; the value is top_ scaled in double.
    // For example, a 2^32-byte file with top at 2^31 gives value 2^29.
    const int64_t steps = std::min<int64_t>(size_, kMaxScrollSteps);
    verticalScrollBar()->setRange(0, int(steps));
    verticalScrollBar()->setPageStep(int(std::max<int64_t>(1, steps / 50)));
    verticalScrollBar()->setValue(
        steps > 0 ? int(double(top_) * double(steps) / double(std::max<int64_t>(1, size_))) : 0);
    settingScroll_ = false;
}

void TTextPane::setTopOffset(int64_t offset)
{
    // The offset is clamped and then snapped back to a line start, so top_ stays on a line start;
    // without data it is 0.
    top_ = data_ ? kv::lineStartAt(data_, size_, std::clamp<int64_t>(offset, 0, size_), encoding_) : 0;
    updateScrollBar();
    viewport()->update();
}

std::vector<kv::DecodedLine> TTextPane::visibleLines() const
{
    if (!data_)
        return {};
    // One line more than fits, so a partly visible last line is drawn.
    return kv::decodeLines(data_, size_, top_, visibleLineCount() + 1, encoding_);
}

void TTextPane::SetHighlightedRowTo(int64_t byteOffset)
{
    if (!data_)
        return;
    const int64_t start = kv::lineStartAt(data_, size_, byteOffset, encoding_);
    const auto lines = kv::decodeLines(data_, size_, start, 1, encoding_);
    if (lines.empty())
        return;
    highlightStart_ = lines[0].start;
    highlightEnd_ = lines[0].end;
    // The line shows a few lines below the top.
    int64_t top = start;
    // Steps up at most three line starts, stopping at the byte-order mark, so near the file's
    // start the line sits closer to the top.
    for (int i = 0; i < 3 && top > encoding_.bomSize; ++i)
        top = kv::lineStartAt(data_, size_, top - 1, encoding_);
    setTopOffset(top);
}

int64_t TTextPane::HighlightedRowMidCharacter() const
{
    if (highlightStart_ < 0)
        return -1;
    const int w = encoding_.isUtf16() ? 2 : 1;
    // The half-length is rounded down to whole units. For example, UTF-16 from 100 to 110 gives
    // 100 + 10 / 4 * 2 = 104; one-byte text from 100 to 107 gives 103.
    return highlightStart_ + (highlightEnd_ - highlightStart_) / (2 * w) * w;
}

void TTextPane::stepLines(int lines)
{
    if (!data_)
        return;
    int64_t top = top_;
    if (lines > 0) {
        // Decodes lines + 1 lines and jumps to the start of line number lines; if the file ends
        // sooner, top_ stays.
        const auto next = kv::decodeLines(data_, size_, top, lines + 1, encoding_);
        if (int(next.size()) > lines)
            top = next[size_t(lines)].start;
    } else {
        // Walks back one line start at a time and never goes before the byte-order mark.
        for (int i = 0; i < -lines && top > encoding_.bomSize; ++i)
            top = kv::lineStartAt(data_, size_, top - 1, encoding_);
    }
    top_ = top;
    updateScrollBar();
    viewport()->update();
}

void TTextPane::scrollContentsBy(int, int)
{
    if (settingScroll_ || !data_)
        return;
    const int64_t steps = std::min<int64_t>(size_, kMaxScrollSteps);
    // In double: value × size would overflow 64 bits for files past 8 GB.
    const int64_t offset
        = steps > 0 ? int64_t(double(verticalScrollBar()->value()) * double(size_) / double(steps)) : 0;
    // The result is snapped back to a line start.
    top_ = kv::lineStartAt(data_, size_, offset, encoding_);
    viewport()->update();
}

void TTextPane::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    viewport()->update();
}

void TTextPane::paintEvent(QPaintEvent*)
{
    emit aboutToPaint();
    QPainter painter(viewport());
    const QPalette pal = palette();
    painter.fillRect(viewport()->rect(), pal.base());
    const int h = lineHeight();
    int y = 0;
    for (const kv::DecodedLine& line : visibleLines()) {
        const QRect rect(2, y, viewport()->width() - 4, h);
        // A line is highlighted when its start matches highlightStart_.
        const bool highlighted = line.start == highlightStart_;
        if (highlighted)
            painter.fillRect(rect, pal.highlight());
        painter.setPen(highlighted ? pal.highlightedText().color() : pal.text().color());
        // Right-to-left text is right-aligned with its direction set; lines are never wrapped.
        QTextOption option(rtl_ ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        option.setTextDirection(rtl_ ? Qt::RightToLeft : Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(rect, line.text, option);
        y += h;
    }
}

void TTextPane::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    const auto lines = visibleLines();
    const int index = event->position().toPoint().y() / lineHeight();
    // A click below the last line leaves the highlight as it is, but clicked is still emitted.
    if (index >= 0 && index < int(lines.size())) {
        highlightStart_ = lines[size_t(index)].start;
        highlightEnd_ = lines[size_t(index)].end;
        viewport()->update();
    }
    emit clicked();
}

void TTextPane::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepLines(-1);
        break;
    case Qt::Key_Down:
        stepLines(1);
        break;
    case Qt::Key_PageUp:
        stepLines(-visibleLineCount());
        break;
    case Qt::Key_PageDown:
        stepLines(visibleLineCount());
        break;
    case Qt::Key_Home:
        setTopOffset(0);
        break;
    case Qt::Key_End:
        // The size is snapped to the start of the last line.
        setTopOffset(size_);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}

void TTextPane::wheelEvent(QWheelEvent* event)
{
    // 120 units make one notch and each notch scrolls 3 lines; a delta under one notch divides to
    // 0 and is dropped. The event is accepted either way, so it does not propagate.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0)
        stepLines(-3 * notches);
    event->accept();
}

// ---- TColourListModel ----

TColourListModel::TColourListModel(
    const TCharacterColours* foreground, const TCharacterColours* background, QObject* parent)
    : QAbstractListModel(parent)
    , fore_(foreground)
    , back_(background)
{
}

int TColourListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: 65,536 rows at the root and none beneath them.
    return parent.isValid() ? 0 : 65536;
}

QString TColourListModel::itemText(int code)
{
    // For example, 0x41 gives "0041 A". Codes 9 to 13 get names, 0 gets a NUL character, and other
    // codes up to 32 (the space included) get only the digits and the space.
    QString text = QStringLiteral("%1 ").arg(code, 4, 16, QLatin1Char('0')).toUpper();
    if (code > 32)
        text += QChar(char16_t(code));
    else if (code == 0)
        text += QChar(u'\0');
    else if (code == 9)
        text += _KVTab;
    else if (code == 10)
        text += _KVLineFeed;
    else if (code == 11)
        text += QStringLiteral("vertical tab");
    else if (code == 12)
        text += QStringLiteral("formfeed");
    else if (code == 13)
        text += _KVCarriageReturn;
    return text;
}

QVariant TColourListModel::data(const QModelIndex& index, int role) const
{
    // Rows outside 0..65535 give an empty QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() > 65535)
        return {};
    const size_t code = size_t(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return itemText(int(code));
    case Qt::BackgroundRole:
        // Both tables are dereferenced without checks, so the model needs non-null tables holding
        // an entry for each of the 65,536 codes.
        return kv::colourFromBGR((*back_)[code]);
    case Qt::ForegroundRole:
        return kv::colourFromBGR((*fore_)[code]);
    default:
        return {};
    }
}

void TColourListModel::coloursChanged()
{
    // One signal covers every row but only the colour roles, so views refresh colours without
    // asking for the text again.
    emit dataChanged(index(0), index(65535), { Qt::BackgroundRole, Qt::ForegroundRole });
}
