#pragma once
// "手工压缩文件" / "手工解压缩文件": files picked in a directory tree are compressed
// to ".bz2" (or ".bz2" files decompressed) by the engine's compression workers,
// as jobs of manual origin; their rows show each job's state every two seconds.
// The jobs live only while the dialog is open: every way out of it removes them
// and stops the workers that run them.
#include <QDialog>
#include <QTimer>
#include <ctime>
#include <string>

class CFilePicker;
class QPushButton;
class QTableWidget;

class ManualCompress : public QDialog {
    Q_OBJECT

public:
    enum Kind { kCompress = 2, kDecompress = 3 };
    static constexpr int kRefreshMs = 2000;
    // The longest path compressed, in bytes of the hub's code page (what the
    // workers take, less ".bz2").
    static constexpr long kMaxCompressPathBytes = 124;

    ManualCompress(int kind, QWidget* parent = nullptr);
    ~ManualCompress() override;

    CFilePicker* Files() const { return m_files; }
    QTableWidget* Jobs() const { return m_jobs; }
    int Kind() const { return m_kind; }

    void OnStart();
    void OnPause();
    // The job rows from the queue (the timer's tick).
    void OnTimer();
    void done(int result) override;

private:
    // The file the job writes; empty (after a box or a log line) when the entry
    // is not to be queued.
    std::string OutputFor(const std::string& path);
    void QueueJob(const std::string& path, const std::string& output, time_t fileTime);
    void StopManualJobs();

    int m_kind;
    CFilePicker* m_files;
    QTableWidget* m_jobs;
    QPushButton* m_start;
    QPushButton* m_pause;
    QTimer m_timer;
    int m_queued = 0;           // jobs queued by the last start
    bool m_jobsQueued = false;  // set by the first start that queued a job, never cleared
};
