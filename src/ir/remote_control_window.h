#pragma once

#include <QWidget>
#include <array>

#include "config/configuration.h"
#include "ir/ir_capture.h"
#include "ir/ir_codes.h"
#include "ir/ir_timings_upload.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStringListModel;

namespace velmar {

// The "Remote Control" page of the configuration window (room controllers only): the remote's
// buttons, the user functions with their events, the external equipment codes and the macros,
// the three capture buttons with the result memo, and "Update Codes" / "Update Remote Timings".
// A thin view: every edit goes to the code lists at once, every button is a call of the lists,
// the capture or the timings, and their changes are shown again. The models stay the caller's.
class RemoteControlPage : public QWidget {
    Q_OBJECT
  public:
    RemoteControlPage(IrCodeLists& codes, IrCapture& capture, IrTimings& timings,
                      Configuration& config, QWidget* parent = nullptr);

    // Shows the lists, the fields, the captions and the memo of the models.
    void refresh();

  private:
    QLineEdit* textEdit(QWidget* parent, const QString& name, QString IrCodeLists::*field);
    QListWidget* list(QWidget* parent, const QString& name, void (IrCodeLists::*select)(int));
    QPushButton* button(QWidget* parent, const QString& name, const QString& caption);
    QWidget* buttonsGroup();
    QWidget* userFunctionsGroup();
    QWidget* externalGroup();
    QWidget* macrosGroup();
    QWidget* resultGroup();

    IrCodeLists& codes_;
    IrCapture& capture_;
    IrTimings& timings_;
    Configuration& config_;
    QListWidget* buttons_ = nullptr;
    QListWidget* userFunctions_ = nullptr;
    QListWidget* externals_ = nullptr;
    QListWidget* macros_ = nullptr;
    QLineEdit* buttonName_ = nullptr;
    QLineEdit* buttonCode_ = nullptr;
    QLineEdit* userName_ = nullptr;
    QLineEdit* externalName_ = nullptr;
    QLineEdit* capturedCode_ = nullptr;
    QComboBox* userEvent_ = nullptr;
    QStringListModel* events_ = nullptr;
    QStringListModel* parts_ = nullptr;
    std::array<QComboBox*, 4> macroParts_{};
    std::array<QPushButton*, 3> captureButtons_{};
    QPlainTextEdit* memo_ = nullptr;
    QCheckBox* learn_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace velmar
