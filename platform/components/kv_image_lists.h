#pragma once
// The shared image lists: numbered button and menu pictures, drawn in code. A
// number without a picture of its own gets a neutral fallback picture.
#include <QIcon>
#include <QList>

class QAbstractButton;

namespace kv {

// Picture numbers the suite's windows use.
enum ImageNumber : int {
    ImageAnalyse = 0,
    ImageCopy = 22,
    ImageEdit = 23,
    ImageResults = 38,
    ImageCompute = 140, // also OK
    ImageHelp = 144,
    ImageStop = 168,
    ImageFind = 170,
};

// The numbers that have a picture of their own, in ascending order.
QList<int> imageNumbers();
bool hasImage(int number);

// The picture of a number (the fallback for an unknown one); never null.
QIcon imageIcon(int number);

} // namespace kv

// Draws every picture once, so the first window does not wait for them. Safe to
// call more than once.
void LoadupAllTheImageLists();

// The image lists' master: gives buttons their numbered pictures.
class TToolImageListMaster {
public:
    // The button shows picture `number`; the number is kept in the button's
    // "imageNumber" property.
    void SetImagesAndNumberForButton(QAbstractButton* button, int number) const;
};

extern const TToolImageListMaster Tool_imagelist_master;
