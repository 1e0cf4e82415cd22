#include "dialogs/CKM7TDirectoryDialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "dialogs/QtFolderChooser.h"
#include "platform/MessageBoxService.h"

namespace km7t {
namespace {
namespace fs = std::filesystem;

// Qt's file dialog saves its history in the user's settings when it closes;
// the tests' dialogs save theirs in the build folder instead. Set before the
// first dialog reads the settings' location.
const bool kConfigAside = ::setenv("XDG_CONFIG_HOME", KM7T_TEST_CONFIG_HOME, 1) == 0;

// What the dialog showed when the test answered it.
struct Seen {
    bool shown = false;
    QString title;
    QString accessibleName;
    QString directory;
    QStringList selected;
    QWidget* parent = nullptr;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::Options options;
};

using Answer = std::function<void(QFileDialog*)>;

// Waits (in the event loop the modal dialog runs) for the chooser's dialog,
// notes what it shows and lets `answer` act as the operator.
void AnswerDialog(Seen& seen, Answer answer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible() ||
                dialog->objectName() != CKM7TDirectoryDialog::kObjectName) {
                continue;
            }
            timer->stop();
            timer->deleteLater();
            seen.shown = true;
            seen.title = dialog->windowTitle();
            seen.accessibleName = dialog->accessibleName();
            seen.directory = dialog->directory().absolutePath();
            seen.selected = dialog->selectedFiles();
            seen.parent = dialog->parentWidget();
            seen.mode = dialog->fileMode();
            seen.options = dialog->options();
            answer(dialog);
            // An answer the dialog refused leaves it open: cancel it, so the
            // test fails on the result instead of waiting for ever.
            if (dialog->isVisible()) dialog->reject();
            return;
        }
    });
    timer->start(5);
}

// The dialog's Choose button (accept is a public slot of QDialog only).
void Accept(QFileDialog* dialog) {
    static_cast<QDialog*>(dialog)->accept();
}
void Reject(QFileDialog* dialog) {
    dialog->reject();
}
// The operator types `path` into the dialog's name field (with nothing
// picked in its list). QFileDialog::selectFile leaves a field that has the
// focus as it is, and whether the field has it yet depends on when the
// platform made the dialog active; typing does not.
void TypeName(QFileDialog* dialog, const std::string& path) {
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel() != nullptr) view->selectionModel()->clear();
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));
}

Answer ChooseAt(const std::string& folder) {
    return [folder](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(folder));
        Accept(dialog);
    };
}

class DirectoryDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kConfigAside && temp.isValid()); }

    // Makes the folder `relative` under the test's folder; its absolute path.
    std::string MakeFolder(const std::string& relative) const {
        const fs::path path = fs::path(temp.path().toStdString()) / relative;
        fs::create_directories(path);
        return path.string();
    }

    QTemporaryDir temp;
};

TEST_F(DirectoryDialogTest, OpensAtTheSelectedFolderAndReturnsTheWholePath) {
    // Japanese names and a path longer than any Windows buffer: both kept.
    std::string relative = "録音";
    for (int i = 0; i < 6; ++i) relative += "/" + std::string(48, static_cast<char>('a' + i));
    const std::string folder = MakeFolder(relative);
    ASSERT_GT(folder.size(), 300u);

    CKM7TDirectoryDialog chooser;
    EXPECT_EQ(chooser.GetFlags(), CKM7TDirectoryDialog::kOnlyFileSystemFolders);
    chooser.SetTitle("録音ファイル保存フォルダー選択");
    ASSERT_EQ(chooser.SetSelectedFolder(folder), 1);
    Seen seen;
    AnswerDialog(seen, Accept);
    ASSERT_EQ(chooser.DoModal(), IDOK);

    EXPECT_EQ(seen.title, QString::fromUtf8("録音ファイル保存フォルダー選択"));
    EXPECT_EQ(seen.accessibleName, seen.title);
    EXPECT_EQ(seen.mode, QFileDialog::Directory);
    EXPECT_TRUE(seen.options.testFlag(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(seen.options.testFlag(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(seen.directory.toStdString(), folder);
    EXPECT_EQ(chooser.GetSelectedPath(), folder);
    EXPECT_EQ(chooser.GetDisplayName(), std::string(48, 'f'));
}

TEST_F(DirectoryDialogTest, CancelKeepsTheFolderChosenBefore) {
    const std::string first = MakeFolder("first");
    const std::string second = MakeFolder("second");
    CKM7TDirectoryDialog chooser;
    Seen seen;
    AnswerDialog(seen, ChooseAt(first));
    ASSERT_EQ(chooser.DoModal(), IDOK);
    ASSERT_EQ(chooser.GetSelectedPath(), first);

    const Answer navigateThenCancel = [&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(second));
        dialog->reject();
    };
    AnswerDialog(seen, navigateThenCancel);
    EXPECT_EQ(chooser.DoModal(), IDCANCEL);
    EXPECT_EQ(chooser.GetSelectedPath(), first);
    EXPECT_EQ(chooser.GetDisplayName(), "first");
}

TEST_F(DirectoryDialogTest, SetFolderTakesOnlyExistingFolders) {
    const std::string folder = MakeFolder("folder");
    const std::string file = temp.filePath("file.txt").toStdString();
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    const struct {
        std::string path;
        int result;
    } cases[] = {{"", 1}, {folder, 1}, {folder + "/missing", 0}, {file, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CKM7TDirectoryDialog chooser;
        EXPECT_EQ(chooser.SetRootFolder(c.path), c.result);
        EXPECT_EQ(chooser.SetSelectedFolder(c.path), c.result);
    }
}

TEST_F(DirectoryDialogTest, AMissingSelectedFolderOpensAtTheRootOrHome) {
    const std::string root = MakeFolder("root");
    const QString home = QDir::homePath();
    const struct {
        const char* name;
        bool withRoot;
        bool removeSelected;  // else a missing one is set over it
    } cases[] = {
        {"removed after it was set, no root", false, true},
        {"removed after it was set, with a root", true, true},
        {"a missing one replaces it", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gone = MakeFolder("root/gone");
        CKM7TDirectoryDialog chooser;
        if (c.withRoot) {
            ASSERT_EQ(chooser.SetRootFolder(root), 1);
        }
        ASSERT_EQ(chooser.SetSelectedFolder(gone), 1);
        if (c.removeSelected) {
            fs::remove(gone);
        } else {
            EXPECT_EQ(chooser.SetSelectedFolder(gone + "-missing"), 0);
        }
        const QString expected = c.withRoot ? QString::fromStdString(root) : home;
        Seen seen;
        AnswerDialog(seen, Accept);
        ASSERT_EQ(chooser.DoModal(), IDOK);
        EXPECT_EQ(seen.directory, expected);
        // Nothing picked: the dialog's choice is the folder it shows.
        EXPECT_EQ(seen.selected, QStringList{expected});
        EXPECT_EQ(chooser.GetSelectedPath(), expected.toStdString());
        fs::remove_all(gone);
    }
}

TEST_F(DirectoryDialogTest, AChoiceOutsideTheRootIsRefused) {
    const std::string root = MakeFolder("root");
    const std::string inside = MakeFolder("root/inside");
    const std::string outside = MakeFolder("root2");
    fs::create_directory_symlink(outside, fs::path(root) / "link-out");
    const std::string outsideWays[] = {outside, root + "/../root2", root + "/link-out",
                                       temp.path().toStdString()};
    for (const std::string& way : outsideWays) {
        SCOPED_TRACE(way);
        CKM7TDirectoryDialog chooser;
        ASSERT_EQ(chooser.SetRootFolder(root), 1);
        ASSERT_EQ(chooser.SetSelectedFolder(outside), 1);  // outside: opens at the root
        bool openAfterRefusal = false;
        QString shownAfterRefusal;
        QStringList pickedAfterRefusal;
        const Answer tryOutsideThenInside = [&](QFileDialog* dialog) {
            TypeName(dialog, way);
            Accept(dialog);
            openAfterRefusal = dialog->isVisible();
            shownAfterRefusal = dialog->directory().absolutePath();
            pickedAfterRefusal = dialog->selectedFiles();
            TypeName(dialog, inside);
            Accept(dialog);
        };
        Seen seen;
        AnswerDialog(seen, tryOutsideThenInside);
        ASSERT_EQ(chooser.DoModal(), IDOK);
        EXPECT_EQ(seen.directory.toStdString(), root);
        // Refused: still open, back at the root with nothing picked.
        EXPECT_TRUE(openAfterRefusal);
        EXPECT_EQ(shownAfterRefusal.toStdString(), root);
        EXPECT_EQ(pickedAfterRefusal, QStringList{QString::fromStdString(root)});
        EXPECT_EQ(chooser.GetSelectedPath(), inside);
    }
}

TEST_F(DirectoryDialogTest, TheParentButtonStopsAtTheRoot) {
    const std::string root = MakeFolder("root");
    CKM7TDirectoryDialog chooser;
    ASSERT_EQ(chooser.SetRootFolder(root), 1);
    bool clicked = false;
    const Answer goUpThenAccept = [&](QFileDialog* dialog) {
        if (auto* up = dialog->findChild<QToolButton*>("toParentButton")) {
            up->click();
            clicked = true;
        }
        Accept(dialog);
    };
    Seen seen;
    AnswerDialog(seen, goUpThenAccept);
    ASSERT_EQ(chooser.DoModal(), IDOK);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(chooser.GetSelectedPath(), root);
}

TEST_F(DirectoryDialogTest, BelongsToTheParentOrElseTheMainWindow) {
    QMainWindow main;
    main.show();
    QWidget page(&main);
    {
        CKM7TDirectoryDialog chooser(&page);
        Seen seen;
        AnswerDialog(seen, Reject);
        EXPECT_EQ(chooser.DoModal(), IDCANCEL);
        EXPECT_EQ(seen.parent, &page);
    }
    {
        CKM7TDirectoryDialog chooser;
        EXPECT_EQ(chooser.GetOwner(), &main);
        Seen seen;
        AnswerDialog(seen, Reject);
        EXPECT_EQ(chooser.DoModal(), IDCANCEL);
        EXPECT_EQ(seen.parent, &main);
    }
}

TEST_F(DirectoryDialogTest, QtFolderChooserGivesTheChosenFolderOrNothing) {
    const std::string selected = MakeFolder("monitor");
    const std::string other = MakeFolder("other");
    QtFolderChooser chooser;
    Seen seen;
    AnswerDialog(seen, ChooseAt(other));
    EXPECT_EQ(chooser.ChooseFolder("モニター機能システムファイル保存フォルダー選択", selected),
              other);
    EXPECT_EQ(seen.title, QString::fromUtf8("モニター機能システムファイル保存フォルダー選択"));
    EXPECT_EQ(seen.directory.toStdString(), selected);

    AnswerDialog(seen, Reject);
    EXPECT_EQ(chooser.ChooseFolder("録音ファイル保存フォルダー選択", selected), std::nullopt);
}

}  // namespace
}  // namespace km7t
