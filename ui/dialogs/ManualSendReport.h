#pragma once
// What one press of OK in the manual send dialog did, told in one box: how many
// tasks it added, and each file it did not send with the reason, named once
// however many recipients it was refused for. "成功" is said only when every
// file went to every recipient.
#include <QString>
#include <cstddef>
#include <string>
#include <vector>

#include "app/Prompter.h"

enum class SendRefusal {
    kMissing,
    kFolder,
    kTooLarge,
    kPathUnencodable,
    kPathTooLong,
    kCompressedPathTooLong,   // too long once ".bz2" is added: refused to compressing recipients only
    kUnreadable,
    kChanged,                 // changed while, or since, its checksum was read
    kNotAdded,                // the send task database did not take the task
};

class ManualSendReport {
public:
    // The recipients the files go to; a file refused for fewer than all is
    // named with those it was refused for.
    void SetRecipients(size_t count) { m_recipients = count; }
    void TaskAdded() { ++m_added; }
    // A file refused for every recipient (recipient empty) or for the one named.
    // A file is told once, with the reason it was first refused for.
    void Refuse(const std::string& path, SendRefusal why, const std::string& recipient = {});
    // A chosen recipient that is no configured contact.
    void UnknownRecipient(const std::string& id) { m_unknownRecipients.push_back(id); }
    // The send stopped before every file and recipient was handled.
    void Stop(const QString& why) { m_stop = why; }

    int Added() const { return m_added; }
    bool Stopped() const { return !m_stop.isEmpty(); }
    bool AllAdded() const { return m_refused.empty() && m_unknownRecipients.empty() && !Stopped(); }

    // The final box: its caption, icon and text.
    ui::Box Box() const;

private:
    struct Refused {
        std::string path;
        SendRefusal why;
        std::vector<std::string> recipients;   // empty: refused for every recipient
        bool forAll = false;
    };
    QString Line(const Refused& refused) const;
    QStringList Lines() const;

    size_t m_recipients = 0;
    int m_added = 0;
    std::vector<Refused> m_refused;   // in the order first refused
    std::vector<std::string> m_unknownRecipients;
    QString m_stop;
};
