// Renders the Transfers window in each job state, the New Transfer form and the banners to PNG:
// transfer_screenshots [folder] (default: docs/screenshots in the source tree). A small stand-in
// for rclone reports progress and then waits, so the running state is a real run.

#include "support/ScreenshotRun.h"
#include "transfers/JobStore.h"
#include "transfers/RemoteManager.h"
#include "transfers/SyncManager.h"
#include "ui/AddAccountDialog.h"
#include "ui/NewTransferDialog.h"
#include "ui/RemoteFolderDialog.h"
#include "ui/RemotesWindow.h"
#include "ui/TransfersWindow.h"
#include "ui/WindowKind.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

using namespace quindle;
using ui::WindowKind;
using namespace test::screenshots;

namespace {

const QByteArray kRclone = R"sh(#!/bin/bash
case "$1" in
version) echo "rclone v1.60.1-DEV" ;;
listremotes) printf '%s\n' "gdrive: drive" "photos-b2: b2" "family photos: google photos" \
  "home nas: sftp" ;;
help) printf '  %s  x\n' drive gphotos s3 sftp ftp ;;
lsjson) echo '[{"Name":"Backup","IsDir":true},{"Name":"Camera Uploads","IsDir":true},
  {"Name":"Documents","IsDir":true},{"Name":"Family 2024","IsDir":true},
  {"Name":"notes.txt","IsDir":false}]' ;;
config)
  echo "NOTICE: If your browser doesn't open automatically go to the following link: http://127.0.0.1:53682/auth?state=Y2hvb3NlLWFjY291bnQ" >&2
  echo "NOTICE: Waiting for code..." >&2
  exec sleep 600 ;;
*)
  echo '{"level":"info","msg":"Starting bandwidth limiter at 10Mi Byte/s"}' >&2
  echo '{"level":"info","msg":"Copied (new)","object":"2024/IMG_0412.jpg"}' >&2
  echo '{"level":"info","msg":"x","stats":{"bytes":734003200,"totalBytes":2147483648,"transfers":212,"totalTransfers":640,"speed":10485760,"eta":135,"errors":0,"transferring":[{"name":"2024/IMG_0977.jpg"}]}}' >&2
  exec sleep 600 ;;
esac
)sh";

SyncJob sample(JobMode mode, const QString &source, const QString &destination, JobState state) {
    SyncJob job(mode, source, destination);
    job.state = state;
    job.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    return job;
}

void showJob(ui::TransfersWindow &window, const SyncJob &job, const QString &file) {
    window.resize(ui::openingSize(WindowKind::Transfers, window.font(), {}));
    window.show();
    window.select(job.id);
    QApplication::processEvents();
    shoot(&window, file);
}

// The shown control of that name: the sheet's forms repeat their field names.
template <typename T> T *named(QWidget *root, const QString &accessibleName) {
    for (T *widget : root->findChildren<T *>())
        if (widget->accessibleName() == accessibleName && widget->isVisibleTo(root))
            return widget;
    fail(QStringLiteral("no control named ") + accessibleName);
    return nullptr;
}

void setText(QWidget *root, const QString &field, const QString &text) {
    if (QLineEdit *edit = named<QLineEdit>(root, field))
        edit->setText(text);
}

void shootDialog(QDialog &dialog, const QString &file) {
    dialog.show();
    QApplication::processEvents();
    dialog.resize(dialog.sizeHint().expandedTo(dialog.minimumSize()));
    QApplication::processEvents();
    shoot(&dialog, file);
}

// The Remotes & Accounts window, each Add Account form, the sign-in panel and the folder browser.
void shootAccounts(SyncManager &manager) {
    RemoteManager remotes;
    remotes.refresh();
    wait([&] { return remotes.hasLoaded() && !remotes.loading(); }, "the account list");
    ui::RemotesWindow window(remotes, manager);
    window.resize(ui::openingSize(WindowKind::Remotes, window.font(), {}));
    window.show();
    if (QListWidget *list = named<QListWidget>(&window, "Accounts"))
        list->setCurrentRow(2);
    if (QPushButton *test = named<QPushButton>(&window, "Test connection"))
        test->click();
    wait([&] { return named<QLabel>(&window, "Connection test result")->text() == "Connected."; },
         "the connection test");
    shoot(&window, "remotes-window.png");

    ui::AddAccountDialog *sheet = window.openAddAccount();
    shootDialog(*sheet, "add-account-types.png");
    sheet->chooseType("s3");
    setText(sheet, "Nickname", "backups");
    setText(sheet, "Access key ID", "AKIAIOSFODNN7EXAMPLE");
    setText(sheet, "Secret access key", "wJalrXUtnFEMI/K7MDENG");
    shootDialog(*sheet, "add-account-s3.png");
    sheet->chooseType("sftp");
    shootDialog(*sheet, "add-account-sftp.png");
    sheet->chooseType("ftp");
    shootDialog(*sheet, "add-account-ftp.png");
    sheet->chooseType("drive");
    shootDialog(*sheet, "add-account-drive.png");
    sheet->auth().setOpener([](const QUrl &) {});
    setText(sheet, "Nickname", "work drive");
    sheet->submit();
    wait([&] { return sheet->auth().step() == RcloneAuth::Step::AwaitingBrowser; },
         "the sign-in address");
    shootDialog(*sheet, "add-account-signin.png");
    sheet->auth().cancel();
    wait([&] { return sheet->auth().step() == RcloneAuth::Step::Canceled; }, "the cancel");
    sheet->close();

    ui::RemoteFolderDialog browser(remotes, *remotes.remote("gdrive"));
    wait([&] { return !browser.browser().isLoading(); }, "the folder list");
    shootDialog(browser, "folder-browser.png");
}

} // namespace

int main(int argc, char **argv) {
    const Options options =
        parse(argc, argv, QStringLiteral(QUINDLE_SOURCE_DIR "/docs/screenshots"));
    QApplication app(argc, argv);
    begin("transfer_screenshots", options);

    QTemporaryDir home(QDir::tempPath() + "/sam-XXXXXX");
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    const QString rclone = home.path() + "/bin/rclone";
    writeFile(rclone, kRclone, true);
    qputenv("QUINDLE_RCLONE", rclone.toLocal8Bit());
    const QString drive = home.path() + "/NVMe";
    writeFile(home.path() + "/.quindle/state/status.json",
              QStringLiteral(R"({"nvme_path": "%1", "mounted": false})").arg(drive).toUtf8());
    const QString photos = home.path() + "/Pictures";

    SyncJob running = sample(JobMode::Copy, photos, "gdrive:Backup/Pictures", JobState::Queued);
    running.bandwidthLimit = "10M";
    SyncJob queued = sample(JobMode::Move, home.path() + "/Downloads/Installers",
                            "photos-b2:archive/installers", JobState::Queued);
    SyncJob scheduled = sample(JobMode::SyncOneWay, home.path() + "/Documents", "gdrive:Documents",
                               JobState::Queued);
    scheduled.schedule = Schedule::daily(3, 0);
    SyncJob paused =
        sample(JobMode::Copy, home.path() + "/Videos", "gdrive:Videos", JobState::Paused);
    paused.progress = {1288490188, 4294967296, 3, 11, 0, std::nullopt, std::nullopt, 0};
    SyncJob waiting = sample(JobMode::Copy, drive + "/Archive/2023", "photos-b2:archive/2023",
                             JobState::WaitingForDrive);
    SyncJob completed =
        sample(JobMode::Bisync, home.path() + "/Notes", "gdrive:Notes", JobState::Completed);
    completed.progress = {52428800, 52428800, 48, 48, 0, std::nullopt, std::nullopt, 0};
    completed.schedule = Schedule::hourly(6);
    completed.lastScheduledRun = QDateTime::currentDateTimeUtc().addSecs(-600);
    completed.missedRuns = 3;
    SyncJob failed =
        sample(JobMode::Copy, photos, home.path() + "/notes.txt/sub", JobState::Failed);
    failed.errorMessage =
        "rclone exited with code 1. Last log lines:\nERROR: IMG_0412.jpg: Failed to copy: mkdir "
        "/home/sam/notes.txt: not a directory\nERROR: Attempt 3/3 failed with 2 errors and: "
        "mkdir /home/sam/notes.txt: not a directory\nFailed to copy with 2 errors: last error was: "
        "mkdir /home/sam/notes.txt: not a directory";
    SyncJob canceled =
        sample(JobMode::Move, home.path() + "/Music", "gdrive:Music", JobState::Canceled);
    canceled.errorMessage = "Cancelled while waiting for external drive.";
    JobStore::save({queued, running, scheduled, paused, waiting, completed, failed, canceled});

    {
        SyncManager manager(nullptr);
        RemoteManager remotes;
        manager.start();
        wait([&] { return manager.runningCount() == 2; }, "two runs");
        wait([&] { return manager.job(running.id)->progress.bytesTotal > 0; }, "progress");
        ui::TransfersWindow window(manager, remotes);
        showJob(window, *manager.job(running.id), "transfers-running.png");
        // The dispatcher started the two oldest; a third stays queued.
        const SyncJob third =
            sample(JobMode::Copy, home.path() + "/Projects", "gdrive:Projects", JobState::Queued);
        manager.enqueue(third);
        showJob(window, *manager.job(third.id), "transfers-queued.png");
        showJob(window, paused, "transfers-paused.png");
        showJob(window, waiting, "transfers-waiting.png");
        showJob(window, completed, "transfers-completed.png");
        showJob(window, failed, "transfers-failed.png");
        showJob(window, canceled, "transfers-canceled.png");

        ui::NewTransferDialog dialog(manager, remotes, &window);
        const auto field = [&](const QString &name) {
            for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
                if (edit->accessibleName() == name)
                    return edit;
            fail(QStringLiteral("no field named ") + name);
            return new QLineEdit(&dialog);
        };
        field("Source")->setText(photos);
        for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
            if (edit->accessibleName() == "Destination")
                edit->setText("gdrive:Backup/Pictures");
            else if (edit->accessibleName() == "Bandwidth limit")
                edit->setText("10M");
        for (QComboBox *box : dialog.findChildren<QComboBox *>())
            if (box->accessibleName() == "Schedule")
                box->setCurrentIndex(4);
        dialog.show();
        QApplication::processEvents();
        dialog.resize(dialog.minimumSize());
        QApplication::processEvents();
        shoot(&dialog, "transfers-new.png");
        for (QComboBox *box : dialog.findChildren<QComboBox *>())
            if (box->accessibleName() == "Mode")
                box->setCurrentIndex(3);
        field("Source")->setText("Pictures");
        dialog.submit(); // a relative path: refused with its reason
        QApplication::processEvents();
        dialog.resize(dialog.minimumSize());
        QApplication::processEvents();
        shoot(&dialog, "transfers-new-bisync-refused.png");
        dialog.reject();
        shootAccounts(manager);
    }

    // No rclone, and a transfers file with a damaged record.
    qputenv("QUINDLE_RCLONE", (home.path() + "/bin/none").toLocal8Bit());
    writeFile(JobStore::jobsFile(), "[{\"id\": \"not a job\"}]");
    {
        SyncManager manager(nullptr);
        RemoteManager remotes;
        manager.start();
        wait([&] { return manager.rcloneProbed(); }, "the rclone probe");
        ui::TransfersWindow window(manager, remotes);
        window.resize(ui::openingSize(WindowKind::Transfers, window.font(), {}));
        window.show();
        QApplication::processEvents();
        shoot(&window, "transfers-banner.png");
        ui::RemotesWindow accounts(remotes, manager);
        accounts.resize(ui::openingSize(WindowKind::Remotes, accounts.font(), {}));
        accounts.show();
        remotes.refresh();
        wait([&] { return remotes.hasLoaded() && !remotes.loading(); }, "the account list");
        shoot(&accounts, "remotes-banner.png");
    }
    return exitCode();
}
