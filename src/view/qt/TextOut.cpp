#include "view/qt/TextOut.h"

#include "plot/SaveFile.h"
#include "view/qt/QtValues.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace window::qt {

void copyToClipboard(const std::string& text) { QGuiApplication::clipboard()->setText(qtext(text)); }

void saveThroughDialog(QWidget* owner, const frmMain::TextFile& file) {
    const QString extension = qtext(file.extension);
    QFileDialog dialog(owner, qtext(file.title), QString(),
                       qtext(file.kind) + " (*." + extension + ");;All files (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(qtext(file.suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string path = dialog.selectedFiles().front().toStdString();
    if (const auto reason = plot::saveFile(path, file.text))
        QMessageBox::warning(owner, qtext(file.title), qtext(plot::saveFailure(path, *reason)));
}

}  // namespace window::qt
