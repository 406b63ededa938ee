#pragma once
#include <QObject>

#include <array>

class frmConfiguration;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The page "TYPICAL APPLICATIONS": the memory picker and the six presets,
// and the clearing of the active memory ("CLEAR ALL DATA" on the keyboard).
class PresetsPage : public QObject {
    Q_OBJECT
public:
    explicit PresetsPage(frmConfiguration &toolbox);

    // The picker, index I for memory I + 1: makes that memory active through
    // the selector, saving the working copy first, also when it is active already.
    void optionAppToSetTo_Click(int index);
    // Fills the working copy with preset row index and saves it; any other
    // index only moves the focus.
    void cmdSetApplication_Click(int index);
    // Empties the working copy after a question and saves it.
    void cmdClearApplicationData_Click();

    // Controls, by their names. The band and its label have none of their own.
    QFrame *frameApplicationToSetTo = nullptr;
    QLabel *lblApplicationToSetTo = nullptr;
    std::array<QRadioButton *, 5> optionAppToSetTo{};
    QButtonGroup *pickerGroup = nullptr;
    // Indexes 1 to 5; index 0 is the page itself, frmConfiguration::frameApplications0.
    std::array<QGroupBox *, 6> frameApplications{};
    std::array<QPushButton *, 6> cmdSetApplication{};
    std::array<QLabel *, 20> lblApplicationKeyStrokes{};

private:
    void build();

    frmConfiguration &t_;
};
