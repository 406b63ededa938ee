#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace memories {

class DataSource;

// The one place that tells the user about settings that could not be read or
// stored, and the words it uses: at most one notice per action of the user.
class SettingsNotices {
public:
    // Shows one notice: its topic (what follows the program's name in the
    // title, "Save") and its text.
    using Show = std::function<void(const QString &topic, const QString &text)>;
    void setShow(Show show) { show_ = std::move(show); }

    // While one lives, an action of the user (a memory load, the showing of the
    // main window) is under way, and it says at most one thing. Actions begun
    // inside it are part of it. Outside any action each failure is told.
    class Action {
    public:
        explicit Action(SettingsNotices *notices);
        ~Action();
        Action(const Action &) = delete;
        Action &operator=(const Action &) = delete;

    private:
        SettingsNotices *notices_;
    };

    // While one lives nothing is told: the program tries on its own, and the
    // user has been told already.
    class Quiet {
    public:
        explicit Quiet(SettingsNotices *notices);
        ~Quiet();
        Quiet(const Quiet &) = delete;
        Quiet &operator=(const Quiet &) = delete;

    private:
        SettingsNotices *notices_;
    };

    // Tells of ds's failed write-backs and failed reads.
    void watch(DataSource &ds);
    // Writes the bound settings of the sources that are not stored yet again;
    // one notice names those that still fail.
    void retry(const std::vector<DataSource *> &sources);
    // The program ends: one more try, and one notice of what is lost.
    void lastTry(const std::vector<DataSource *> &sources);

private:
    struct Unsaved {
        QStringList names; // as the user calls them
        QStringList why;   // one reason per data source
        int count = 0;
    };
    Unsaved tryAgain(const std::vector<DataSource *> &sources);
    void tell(const QString &topic, const QString &text);

    Show show_;
    int depth_ = 0;
    bool told_ = false;
    int quiet_ = 0;
};

// What the user calls a bound setting of the row that holds text:
// "the choice of the pedal type".
QString SettingName(const QString &field, const QString &text);

} // namespace memories
