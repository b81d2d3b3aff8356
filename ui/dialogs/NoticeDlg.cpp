#include "dialogs/NoticeDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "dialogs/DialogKit.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "platform/RecordFile.h"
#include "platform/TextCodec.h"

CNoticeDlg::CNoticeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CNoticeDlg"));
    setWindowTitle(QStringLiteral("主站通知"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    // Plain text: nothing a notice holds is taken for markup or a link.
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("NoticeText"));
    m_text->setReadOnly(true);
    layout->addWidget(m_text, 1);
    m_confirm = new QCheckBox(QStringLiteral("确认您已经阅读上面通知内容!"), this);
    m_confirm->setObjectName(QStringLiteral("ConfirmCheck"));
    layout->addWidget(m_confirm);
    QDialogButtonBox* buttons = dialogs::MakeOkCancel(this, QStringLiteral("确定"), QString());
    connect(buttons, &QDialogButtonBox::accepted, this, &CNoticeDlg::accept);
    layout->addWidget(buttons);
    resize(520, 380);
}

namespace {

constexpr int kNoticeReadSize = 4096;

// The notice is read a buffer at a time to a read that gets nothing, each read
// logged with what it asks for and what it got, so the log shows how far a
// notice that stops short was read.
bool ReadNotice(const std::string& path, std::string& bytes) {
    platform::RecordFile file;
    if (!file.OpenForReading(path)) return false;
    char buffer[kNoticeReadSize];
    for (int64_t offset = 0;;) {
        LOG_MAIN(1, "需要读取的字节数[%d]!", kNoticeReadSize);
        size_t got = 0;
        if (!file.ReadAt(offset, buffer, sizeof buffer, got)) return false;
        LOG_MAIN(1, "读取字节数为[%d]!", static_cast<int>(got));
        if (got == 0) return true;
        bytes.append(buffer, got);
        offset += static_cast<int64_t>(got);
    }
}

}  // namespace

// The hub writes notices in its own code page; bytes that do not decode show as
// replacement characters rather than hiding the rest.
bool CNoticeDlg::Create() {
    std::string bytes;
    if (!ReadNotice(m_sNoticePath, bytes)) {
        LOG_MAIN(3, "无法读取通知文件[%s]!", m_sNoticePath.c_str());
        m_text->setPlaceholderText(QStringLiteral("无法读取通知文件[%1]").arg(dialogs::FromUtf8(m_sNoticePath)));
        return true;
    }
    std::string text;
    if (!platform::HubToUtf8(bytes, text)) text = platform::DecodeHubFieldLenient(bytes.data(), bytes.size());
    m_text->setPlainText(dialogs::FromUtf8(text));
    LOG_MAIN(1, "显示通知文件内容[%s]!", m_sNoticePath.c_str());
    return true;
}

// The window closes whether or not the confirmation could be sent (the engine
// logs a failure).
void CNoticeDlg::accept() {
    if (m_confirm->isChecked()) g_context.SendNoticeConfirm(m_sNoticePath);
    QDialog::accept();
}
