#include "libimageprocess.h"

// Placeholder bodies so the page list links; replaced by the export module.

namespace vexa {

int Libimageprocess::systemsh(const QString &, const QStringList &, const QString &, const QString &)
{
    return -1;
}

bool Libimageprocess::getOCREnable(QString &)
{
    return false;
}

QStringList Libimageprocess::getOCRSupportLang()
{
    return QStringList();
}

bool Libimageprocess::ocr(int, QString, QString, bool)
{
    return false;
}

bool Libimageprocess::saveImagesToTxt(QString, int, QString)
{
    return false;
}

void Libimageprocess::correctOrientation(QImage *)
{
}

}  // namespace vexa
