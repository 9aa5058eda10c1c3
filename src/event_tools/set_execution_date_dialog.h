#pragma once

#include <QDateTime>
#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>

#include "event_tools/event_record_editor.h"

class QCalendarWidget;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QStringListModel;
class QTimeEdit;

namespace velmar {

// The "Set Execution Date" window over the record editor: the schedule (once, repeated or
// none), the device, its event and signal, the limits of an analogue event, and "Update". A
// thin view: every change goes to the editor at once and the editor's state is shown again.
class SetExecutionDateDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SetExecutionDateDialog(EventRecordEditor& editor, QWidget* parent = nullptr);

    // Edits a record (Idx 0: a new one) and shows the window.
    void openOn(const EventRecord& record);
    // Shows the editor's state in the controls.
    void refresh();

    // The file of "Browse File" (empty: none); the message of a failed "Update"; the clock of
    // "Current Time". Replaceable by tests.
    std::function<QString()> pickFile;
    std::function<void(const QString& text)> showMessage;
    std::function<QDateTime()> now;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QComboBox* combo(const QString& name, const QString& hint, QStringListModel* list);
    QComboBox* signalBox(const QString& name, const QString& hint, QStringListModel* list);
    QComboBox* limitBox(const QString& name, const QString& hint, QStringListModel* list,
                        bool minimum);
    QWidget* schedulePart();
    QHBoxLayout* modeRow(QWidget* part);
    QGroupBox* onceGroup(QWidget* part);
    QGroupBox* multiGroup(QWidget* part);
    QWidget* recordPart();
    void deviceRows(QWidget* part, QFormLayout* form);
    void eventRow(QFormLayout* form);
    void signalRows(QWidget* part, QFormLayout* form);
    void limitRows(QWidget* part, QFormLayout* form);
    void eventMenu(const QPoint& at, QWidget* from);
    void takeTypedLimit(bool minimum);
    void storeOnce();
    void storeMultiple();
    void update();
    void tick();

    EventRecordEditor& editor_;
    std::array<QRadioButton*, 3> modes_{};
    QGroupBox* once_ = nullptr;
    QGroupBox* multi_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QLabel* clock_ = nullptr;
    std::array<QComboBox*, 6> multiBoxes_{};
    QStringListModel* devices_ = nullptr;
    QComboBox* device_ = nullptr;
    QLabel* typeCaption_ = nullptr;
    QLabel* type_ = nullptr;
    QLabel* address_ = nullptr;
    QStringListModel* events_ = nullptr;
    QComboBox* event_ = nullptr;
    std::array<QStringListModel*, 3> signalLists_{};
    std::array<QComboBox*, 3> signals_{};
    std::array<QLabel*, 3> signalCaptions_{};
    QStringListModel* minList_ = nullptr;
    QStringListModel* maxList_ = nullptr;
    QComboBox* min_ = nullptr;
    QComboBox* max_ = nullptr;
    QLabel* minCaption_ = nullptr;
    QLabel* maxCaption_ = nullptr;
    QLabel* minPercent_ = nullptr;
    QLabel* maxPercent_ = nullptr;
    QPushButton* update_ = nullptr;
    QTimer clockTimer_;
    bool refreshing_ = false;
};

}  // namespace velmar
