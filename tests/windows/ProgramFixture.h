#pragma once
// A whole program on test backends, over a real settings database in a
// temporary install folder.
#include "controller/Program.h"
#include "controller/frmAbout.h"
#include "controller/frmInitSplash.h"
#include "controller/frmMain.h"
#include "memories/Schema.h"
#include "memories/SettingsDatabase.h"
#include "platform/ManualClock.h"
#include "platform/ScriptedMessageBoxes.h"
#include "platform/RecordingProcess.h"
#include "platform/SettableInstance.h"
#include "platform/RecordingKeyInjection.h"
#include "platform/ScriptedSerialControl.h"
#include "platform/ScriptedUsbPedal.h"
#include "platform/RecordingShell.h"
#include "toolbox/frmConfiguration.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

// A message box as the program asked it: title, text, icon and buttons exactly.
::testing::AssertionResult BoxIs(const platform::ScriptedMessageBoxes::Asked &box, const QString &title,
                                 const QString &text, platform::MsgIcon icon, platform::MsgButtons buttons);

// Two readings of the whole settings row are the same; else the fields that differ.
::testing::AssertionResult SameRow(const std::map<QString, QString> &now, const std::map<QString, QString> &expected);

class ProgramTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds the program object (not yet started). With a program folder of its
    // own, the program runs from install/bin, which holds a copy of the database.
    controller::Program &makeProgram();
    void useSeparateProgramFolder();
    QString programDir;
    // Start-up window, then the hand-over without waiting for its timer.
    controller::Program &startAndHandOver();

    QString dbPath() const { return memories::SettingsDatabasePath(install); }
    void setStored(const QString &field, const QString &value);
    QString stored(const QString &field);
    // Every field of the settings row, for before-and-after comparisons.
    std::map<QString, QString> wholeStoredRow();
    void setRevision(const char *value); // nullptr stores NULL
    // Answers every StartWatch at this device number.
    void pedalAt(int device) { usb.answerDevice(device, 1, 4711); }
    // Message boxes with this title so far.
    int boxesTitled(const QString &title) const;

    QTemporaryDir tmp;
    QString install;
    platform::RecordingKeyInjection keys;
    platform::ScriptedUsbPedal usb;
    platform::ScriptedSerialControl serial;
    platform::ManualClock clock;
    platform::ScriptedMessageBoxes messages;
    platform::RecordingShell shell;
    platform::SettableInstance previous;
    platform::RecordingProcess process;
    std::unique_ptr<controller::Program> program;
};
