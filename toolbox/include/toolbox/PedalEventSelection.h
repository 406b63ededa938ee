#pragma once
#include <QObject>

class frmConfiguration;

// Which of the six pedal events the keyboard edits, and clearing boxes by double-click.
class PedalEventSelection : public QObject {
    Q_OBJECT
public:
    explicit PedalEventSelection(frmConfiguration &toolbox);

private:
    frmConfiguration &t_;
};
