/*
 * Builds the configuration dialog: three pages in a stacked widget, an icon list whose rows match
 * those pages by index, and OK and Cancel buttons. The constructor loads the working copy from the
 * files before any page is set up. OK goes through the general page's OnApply alone, and every way
 * of leaving without saving (the Cancel button, Escape and closing the window) goes through the
 * single confirmation in OnQueryCancel.
 */
#include "config/ConfigPropSheet.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "config/AdvPropPage.h"
#include "config/CommPropPage.h"
#include "config/ConfigText.h"
#include "config/ConfigWidgets.h"
#include "config/DetailPropPage.h"
#include "engine/TransferContext.h"

namespace {

constexpr int kNavigationWidth = 100;
constexpr int kPageIconSize = 48;

// These entries line up by index with m_pageObjects, which holds three entries, one per page.
const char* const kPageIcons[] = {":/pages/general.png", ":/pages/contacts.png", ":/pages/business.png"};

}  // namespace

CConfigPropSheet::CConfigPropSheet(const QString& caption, QWidget* parent)
    : QDialog(parent), m_layout(g_context.Layout()) {
    setObjectName(QStringLiteral("ConfigPropSheet"));
    setWindowTitle(caption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));

    m_general = new CCommPropPage(this);
    m_detail = new CDetailPropPage(this);
    m_advn = new CAdvPropPage(this);
    m_pageObjects = {m_general, m_detail, m_advn};

    m_pageList = new QListWidget(this);
    m_pageList->setObjectName(QStringLiteral("PageList"));
    m_pageList->setViewMode(QListView::IconMode);
    m_pageList->setFlow(QListView::TopToBottom);
    m_pageList->setMovement(QListView::Static);
    m_pageList->setWrapping(false);
    m_pageList->setWordWrap(true);
    m_pageList->setIconSize(QSize(kPageIconSize, kPageIconSize));
    // Each grid cell is 92 by 92 pixels: 100 minus 8 across, and the 48-pixel icon plus 44 pixels
    // for the wrapped caption down.
    m_pageList->setGridSize(QSize(kNavigationWidth - 8, kPageIconSize + 44));
    m_pageList->setFixedWidth(kNavigationWidth);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("Pages"));
    // List row i and stacked page i are added together, and SetActivePage relies on the two
    // sharing that index.
    for (size_t i = 0; i < m_pageObjects.size(); ++i) {
        auto* item = new QListWidgetItem(QIcon(QString::fromLatin1(kPageIcons[i])), m_pageObjects[i]->Caption());
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_pageList->addItem(item);
        m_pages->addWidget(m_pageObjects[i]);
    }

    auto* buttons = ui::OkCancelButtons(this, QStringLiteral("确定"), QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CConfigPropSheet::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &CConfigPropSheet::OnCancel);

    auto* body = new QHBoxLayout;
    body->addWidget(m_pageList);
    body->addWidget(m_pages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    m_buttons = buttons;

    // The copy must be loaded before any page is set up, because each page's OnInitDialog reads
    // it. That is why the list signal is connected and page 0 is shown only after this call.
    LoadFromEngine(g_context);
    connect(m_pageList, &QListWidget::currentRowChanged, this, &CConfigPropSheet::SetActivePage);
    SetActivePage(0);
    resize(860, 640);
}

CConfigPropSheet::~CConfigPropSheet() = default;

void CConfigPropSheet::LoadFromEngine(const CTransferContext& engine) {
    m_layout = engine.Layout();
    m_config = ReadStationConfig(m_layout.ConfigIni());
    m_contacts = ReadLinkUsers(m_layout.DetailIni(), m_config.LinkUsers, engine.Now());
    m_advnTypes = ReadAdvnInfos(m_layout.AdvnIni(), m_config.AdvnTypes, engine.Now());
    // The running id is taken from the engine's record, not from the file, so OnApply can tell
    // when the saved id differs from the one in use.
    m_runningUserId = engine.m_config.USERID;
}

void CConfigPropSheet::SetActivePage(int index) {
    // An index outside 0 to 2 is ignored, including the -1 that currentRowChanged sends when the
    // list has no current row.
    if (index < 0 || index >= static_cast<int>(m_pageObjects.size())) return;
    m_pageObjects[static_cast<size_t>(index)]->EnsureSetUp();
    // As in a property sheet: the page's fields, the buttons, then the page
    // list; the sheet opens in the first field of its page. A page makes its
    // fields when first shown, so the order is set again then.
    ui::TabInReadingOrder(this, {m_pages, m_buttons, m_pageList});
    m_pages->setCurrentIndex(index);
    // When the call comes from the list, the row already matches, so the list is not set again and
    // signals nothing further.
    if (m_pageList->currentRow() != index) m_pageList->setCurrentRow(index);
}

int CConfigPropSheet::ActivePage() const { return m_pages->currentIndex(); }

ConfigChangeFlags CConfigPropSheet::Flags() const {
    ConfigChangeFlags flags;
    flags.contactsChanged = m_bContactsChanged != 0;
    flags.advnChanged = m_bAdvnChanged != 0;
    flags.defaultRuleApplied = m_bDefaultRuleApplied != 0;
    return flags;
}

bool CConfigPropSheet::WriteConfigIni() {
    return ::WriteConfigIni(m_layout.ConfigIni(), m_config, m_contacts, m_advnTypes, Flags());
}

bool CConfigPropSheet::WriteDetailIni() { return ::WriteDetailIni(m_layout.DetailIni(), m_contacts, Flags()); }

bool CConfigPropSheet::WriteAdvnIni() { return ::WriteAdvnIni(m_layout.AdvnIni(), m_advnTypes, Flags()); }

void CConfigPropSheet::OnOk() {
    // Only the general page's apply runs. A false result leaves the sheet open with the page's
    // message shown.
    if (m_general->OnApply()) accept();
}

void CConfigPropSheet::OnCancel() {
    if (OnQueryCancel()) reject();
}

bool CConfigPropSheet::OnQueryCancel() {
    // The false argument makes No the default answer.
    return ui::AskYes(this, QStringLiteral("您确定要取消所做的修改吗？"), false);
}

void CConfigPropSheet::keyPressEvent(QKeyEvent* event) {
    // Escape is taken here because QDialog would otherwise reject the dialog on Escape without
    // asking.
    if (event->key() == Qt::Key_Escape) {
        OnCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CConfigPropSheet::closeEvent(QCloseEvent* event) {
    // Only a visible sheet asks the question. Ignoring the event keeps the sheet open when the
    // answer is No.
    if (isVisible() && !OnQueryCancel()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
