#pragma once
#include <QObject>

class frmConfiguration;

// The page "TYPICAL APPLICATIONS": the memory picker and the six presets.
class PresetsPage : public QObject {
    Q_OBJECT
public:
    explicit PresetsPage(frmConfiguration &toolbox);

private:
    frmConfiguration &t_;
};
