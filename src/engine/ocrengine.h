#ifndef VEXA_OCRENGINE_H
#define VEXA_OCRENGINE_H

// The exchange with the external OCR engine (bin/telmorocr, a Tesseract-style
// command line with its language data in data/telmortessdata). Every run is a
// child process started directly with an argument list, never through a
// shell. Page images and the engine's result files live in a private folder
// (mode 0700) inside the scan work area that is removed when the call
// returns, so no other local user can read a page's text or plant a file the
// engine would write through.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;

namespace vexa {
namespace ocrengine {

// Runs `program` with `arguments` and waits for its end. Standard output and
// standard error go to the named files (overwritten) or, for an empty name,
// to this process's own streams. 0 when the program ran and exited with
// status 0; otherwise non-zero (-1: it could not be started, -2: it crashed
// or was stopped after `timeoutMs` (-1: no limit), else its exit status).
int systemsh(const QString &program, const QStringList &arguments, const QString &outFile,
             const QString &errFile, int timeoutMs = -1);

// The engine's version line (the first line of its version output, line end
// included) and the language codes it lists. The engine counts as usable
// only when the version query succeeds and at least one language is listed;
// otherwise false and both outputs are left unchanged.
bool probe(QString &version, QStringList &languages);

// Recognises the text of `image` (handed to the engine as a JPEG of the given
// quality) in language `lang`. True with the engine's text in `text`; false
// when the image could not be written, the engine failed or wrote no text.
bool recognise(const QImage &image, int quality, const QString &lang, QByteArray &text);

// Runs the engine's orientation detection on `image` (a JPEG at quality 50).
// True with the clockwise rotation in degrees that sets the page upright
// (0 when the report carries none); false when the detection did not run.
bool detectRotation(const QImage &image, int &degrees);

// Writes `text` into `outFile`: appended after its content when `append` is
// true, otherwise replacing it (through a temporary file, so a failed write
// leaves the earlier content whole). False with the reason in `reason`.
bool writeText(const QString &outFile, const QByteArray &text, bool append, QString &reason);

}  // namespace ocrengine
}  // namespace vexa

#endif
