#pragma once
// The configuration sheet in a station folder: the engine knows the folders, its
// logs are open and it has read what the folder's files say, as at a start-up.
// Controls are reached by their object names; every box is answered through the
// test prompter.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <memory>
#include <string>

#include "config/ConfigPropSheet.h"
#include "config/FolderPicker.h"
#include "engine/TransferContext.h"
#include "engine/config/FolderLayout.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace uitest {

class ConfigFixture : public ::testing::Test {
protected:
    ConfigFixture() {
        g_context.SetProgramDir(folder.ProgramDir());
        FolderLayout(folder.ProgramDir()).CreateLogAndCfgDirs();
        g_context.OpenDayLogs();
        LoadEngine();   // nothing yet: an earlier test in this process may have left its station
    }
    ~ConfigFixture() override {
        ui::SetFolderChooser(nullptr);
        ui::SetFileChooser(nullptr);
    }

    // The engine reads the three files, as the start-up does.
    void LoadEngine() {
        const FolderLayout layout(folder.ProgramDir());
        g_context.ReadConfigIni(layout.ConfigIni());
        g_context.ReadDetailIni(layout.DetailIni());
        g_context.ReadAdvnIni(layout.AdvnIni());
    }

    CConfigPropSheet& OpenSheet() {
        sheet = std::make_unique<CConfigPropSheet>(QStringLiteral("参数配置"), nullptr);
        sheet->show();
        return *sheet;
    }

    std::string CfgFile(const char* name) const { return folder.CfgDir() + "/" + name; }
    std::string ReadCfg(const char* name) const { return testing_support::ReadFile(CfgFile(name)); }

    // The last box's text, or empty when none was shown since the last call.
    QString TakeBox() {
        if (prompter.boxes.size() == seenBoxes) return QString();
        seenBoxes = prompter.boxes.size();
        return prompter.boxes.back().text;
    }
    void ForgetBoxes() { seenBoxes = prompter.boxes.size(); }

    StationFolder folder;
    TestPrompter prompter;
    std::unique_ptr<CConfigPropSheet> sheet;
    size_t seenBoxes = 0;
};

// Controls by object name.
template <class T>
T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

inline void SetText(QWidget* parent, const char* name, const QString& text) {
    if (auto* edit = Child<QLineEdit>(parent, name)) edit->setText(text);
}

// Clicks the box when its state differs, so its handler runs as for a user.
inline void SetChecked(QWidget* parent, const char* name, bool on) {
    auto* box = Child<QAbstractButton>(parent, name);
    if (box && box->isChecked() != on) box->click();
}

inline bool HasFocus(QWidget* dialog, const char* name) {
    QWidget* focus = dialog->focusWidget();
    return focus && focus->objectName() == QString::fromLatin1(name);
}

inline QString Cell(QTableWidget* table, int row, int column) {
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace uitest
