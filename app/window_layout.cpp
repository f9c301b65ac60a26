// The window's controls, placed as the dispatch staff know them.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/main_window.h"

namespace orvanta::app {
namespace {

// Overrides a single style hint and passes the others to the underlying style, so a password field
// otherwise looks like its neighbours.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The size is in pixels, not points, because the controls sit at fixed pixel positions and text
// scaled with the screen's resolution could outgrow them.
QFont arial(int px, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Appends a white page to the tabs and returns it as parent for its controls. The order of the
// calls is the order of the tabs, so the first page made gets index 0.
QWidget* page(QTabWidget* pages, const char* name, const QString& title)
{
    auto* w = new QWidget;
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    // The page is created without a parent; addTab hands it to the tab widget, which owns it from
    // then on.
    pages->addTab(w, title);
    return w;
}

// The size follows from the text and the font in force at this moment. A caller that sets another
// font afterwards has to call adjustSize again, or the text may be cut off.
QLabel* label(QWidget* parent, const QString& text, int x, int y, const QString& hint = {})
{
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    if (!hint.isEmpty())
        l->setToolTip(hint);
    return l;
}

// The object name is more than a label for debugging: WindowSettings finds the field by it, so a
// renamed field makes reads and writes under the old name throw.
QLineEdit* edit(QWidget* parent, const char* name, QRect geometry, const QString& hint = {}, bool password = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geometry);
    if (!hint.isEmpty())
        e->setToolTip(hint);
    if (password) {
        e->setEchoMode(QLineEdit::Password);
        auto* style = new StarPasswordStyle;  // one "*" per character, whatever the platform's style draws
        // setStyle does not take ownership of the style, so the field is made its parent and
        // deletes it along with itself.
        style->setParent(e);
        e->setStyle(style);
    }
    return e;
}

// As with the edit fields, the object name is the key under which WindowSettings looks up the box.
QCheckBox* check(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setGeometry(geometry);
    return c;
}

// Links each widget to the one before it, so the list is the path of the Tab key: {a, b, c} makes
// the links a to b and b to c. An empty list or a single widget changes nothing.
void tabOrder(std::initializer_list<QWidget*> widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

}  // namespace

void MainWindow::buildLayout()
{
    setFont(arial(13));
    setFixedSize(729, 444);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    // Toolbar with the two image buttons.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName("toolbar");
    toolbar->setGeometry(0, 0, 729, 29);
    toolbar->setAttribute(Qt::WA_StyledBackground);
    toolbar->setStyleSheet(
        QStringLiteral("#toolbar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #d6dbe4);"
                       " border-top: 2px groove #b8bec8; border-bottom: 2px groove #b8bec8; }"));
    const auto toolButton = [&](const char* name, const QString& caption, const QString& hint, int entry, int x) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(QIcon(QStringLiteral(":/pictures/tool%1.png").arg(entry)));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        b->setGeometry(x, 2, 25, 25);
        return b;
    };
    hideButton_ = toolButton("hideButton", "Koppelen", "Verbergen naar taakbalk", 2, 2);
    closeButton_ = toolButton("closeButton", "Sluiten", "Sluit toepassing", 0, 2 + 25 + 8);
    connect(hideButton_, &QToolButton::clicked, this, [this] { hideToTray(); });
    connect(closeButton_, &QToolButton::clicked, this, [this] { close(); });

    // Pages, tabs along the bottom edge.
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pages");
    pages_->setGeometry(0, 29, 552, 271);
    pages_->setTabPosition(QTabWidget::South);
    pages_->tabBar()->setFocusPolicy(Qt::NoFocus);
    pages_->setStyleSheet(QStringLiteral("QTabBar::tab { height: 22px; }"));

    QWidget* acties = page(pages_, "actionsPage", QStringLiteral("Acties"));
    const auto jobButton = [&](const char* name, const QString& text, const QString& hint, int y) {
        auto* b = new QPushButton(text, acties);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setFont(arial(16, true));
        b->setGeometry(20, y, 477, 57);
        return b;
    };
    auto* intakeButton = jobButton("HandmatigControleren", "Ontvang ritten handmatig",
                                   "Beschikbare ritten handmatig ophalen", 20);
    auto* statusButton = jobButton("BEZET", "Bestemde ritten doorsturen", "Bestemde ritten doorsturen", 100);
    auto* invoiceButton = jobButton("FACTUUR", "Factuurnummer doorsturen", "Factuurnummer doorsturen", 172);
    connect(intakeButton, &QPushButton::clicked, this, [this] { runIntakeNow(); });
    connect(statusButton, &QPushButton::clicked, this, [this] { runStatusFeedbackNow(); });
    connect(invoiceButton, &QPushButton::clicked, this, [this] { runInvoiceFeedbackNow(); });
    tabOrder({intakeButton, invoiceButton, statusButton});

    QWidget* parameters = page(pages_, "parametersPage", QStringLiteral("Parameters"));
    label(parameters, "Standaard debiteurnummer", 24, 19);
    auto* debiteur = edit(parameters, "StandaardDebiteur", {224, 16, 57, 24});
    label(parameters, "Standaard bedrijfsnummer", 24, 50);
    auto* bedrijf = edit(parameters, "StandaardBedrijf", {224, 46, 57, 24});
    label(parameters, "Standaard terminalcode", 24, 80);
    auto* terminal = edit(parameters, "StandaardTerminalCode", {224, 76, 57, 24});
    auto* locatiesLabel = label(parameters, "Afwijkingen op basis locatie", 24, 115);
    locatiesLabel->setFont(arial(12));
    locatiesLabel->adjustSize();
    auto* locaties = new QPlainTextEdit(parameters);
    locaties->setObjectName("StandaardLocaties");
    locaties->setGeometry(24, 136, 257, 89);
    locaties->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    locaties->setTabChangesFocus(true);
    label(parameters, "Standaard filter", 322, 19);
    auto* filter = edit(parameters, "StandaardFilter", {448, 16, 57, 24});
    label(parameters, "Standaard vervoer", 322, 49);
    auto* vervoer = edit(parameters, "StandaardVervoer", {448, 46, 57, 24});
    label(parameters, "Contant", 322, 79);
    auto* contant = edit(parameters, "xContant", {448, 76, 58, 24}, QString::fromUtf8("Financiële locatie"));
    label(parameters, "Soort rit", 322, 105);
    auto* soortRit = edit(parameters, "xSR", {448, 103, 58, 24});
    auto* intervalLabel = label(parameters, "Interval minuten", 322, 172, "Controle interval");
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(13);
    tahoma.setBold(true);
    intervalLabel->setFont(tahoma);
    intervalLabel->adjustSize();
    auto* interval = edit(parameters, "xInterval", {448, 169, 39, 24}, "Interval controletijd nieuwe ritten");
    tabOrder({debiteur, locaties, bedrijf, terminal, filter, vervoer, contant, soortRit, interval});

    QWidget* logboek = page(pages_, "logPage", QStringLiteral("Logboek"));
    log_ = new QPlainTextEdit(logboek);
    log_->setObjectName("Logboek");
    auto* fill = new QVBoxLayout(logboek);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(log_);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setMaximumBlockCount(kLogLimit);  // months unattended must not grow without bound

    QWidget* database = page(pages_, "databasePage", QStringLiteral("Database"));
    label(database, "Database instellingen", 24, 20);
    label(database, "SQL server", 42, 52);
    auto* server = edit(database, "P_SQLSERVER", {120, 50, 300, 24}, "SQL server");
    label(database, "Inlognaam", 42, 83);
    auto* user = edit(database, "P_INLOGNAAM", {120, 80, 300, 24}, "Inlognaam");
    label(database, "Paswoord", 42, 115);
    auto* password = edit(database, "P_PASWOORD", {120, 112, 300, 24}, "Paswoord", true);
    label(database, "Database", 42, 147);
    auto* catalog = edit(database, "P_DATABASE", {120, 144, 300, 24}, "Databasenaam ");
    tabOrder({server, user, password, catalog});

    QWidget* instellingen = page(pages_, "linkPage", QStringLiteral("Instellingen"));
    auto* method = new QGroupBox(QStringLiteral("Koppeling"), instellingen);
    method->setObjectName("Koppelingsmethode");
    method->setGeometry(16, 16, 489, 81);
    auto* suite0 = new QRadioButton(QStringLiteral("Velbo Morlek Business Suite"), method);
    suite0->setGeometry(12, 22, 460, 20);
    auto* suite1 = new QRadioButton(QStringLiteral("Velbo Karst Business Suite"), method);
    suite1->setGeometry(12, 48, 460, 20);
    auto* methodGroup = new QButtonGroup(method);
    methodGroup->addButton(suite0, 0);
    methodGroup->addButton(suite1, 1);
    auto* autoIn = check(instellingen, "AutoIn", "Automatische verwerking inschakelen", {24, 120, 465, 17});
    auto* autoConfirm = check(instellingen, "AutoBevestigen", "Ritten automatisch bevestigen", {24, 143, 465, 17});
    label(instellingen, "Ritten bewaren (dagen)", 24, 178);
    auto* keptDays = edit(instellingen, "xRittenDagen", {200, 174, 50, 24}, "Hoe lang het rittenjournaal een rit bewaart");
    tabOrder({suite0, suite1, autoIn, autoConfirm, keptDays});

    QWidget* retour = page(pages_, "feedbackPage", QStringLiteral("Retour"));
    auto* bezet = check(retour, "xBezet", "Bezetmeldingen verzenden", {18, 22, 399, 17});
    label(retour, "Start status", 48, 56);
    auto* bss = edit(retour, "xbss", {154, 52, 71, 24});
    label(retour, "Einde status", 48, 88);
    auto* bes = edit(retour, "xbes", {154, 85, 71, 24});
    auto* factuur = check(retour, "xFactuur", "Facturatie meldingen  verzenden", {18, 127, 447, 17});
    label(retour, "Start status", 48, 168);
    auto* fss = edit(retour, "xfss", {154, 164, 71, 24});
    label(retour, "Einde status", 48, 200);
    auto* fes = edit(retour, "xfes", {154, 197, 71, 24});
    tabOrder({bezet, bss, bes, factuur, fss, fes});

    QWidget* soap = page(pages_, "soapPage", QStringLiteral("Soap"));
    label(soap, "Inlognaam", 18, 27);
    auto* soapUser = edit(soap, "SoapInlognaam", {96, 24, 300, 24}, "Inlognaam");
    label(soap, "Paswoord", 18, 59);
    auto* soapPassword = edit(soap, "SoapWachtwoord", {96, 56, 300, 24}, "Paswoord", true);
    tabOrder({soapUser, soapPassword});

    // Side image (JPEG) and banner (PNG), stretched to their places.
    auto* side = new QLabel(this);
    side->setObjectName("sideImage");
    side->setGeometry(552, 29, 177, 271);
    side->setPixmap(QPixmap(QStringLiteral(":/pictures/side.jpg"), "JPG"));
    side->setScaledContents(true);
    auto* panel = new QWidget(this);
    panel->setObjectName("bannerPanel");
    panel->setGeometry(0, 300, 729, 125);
    auto* bannerImage = new QLabel(panel);
    bannerImage->setObjectName("banner");
    bannerImage->setGeometry(168, 14, 410, 108);
    bannerImage->setPixmap(QPixmap(QStringLiteral(":/pictures/banner.png"), "PNG"));
    bannerImage->setScaledContents(true);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("statusBar");
    statusBar_->setGeometry(0, 425, 729, 19);
    statusBar_->setSizeGripEnabled(false);
    QFont barFont(QStringLiteral("Tahoma"));
    barFont.setPixelSize(11);
    statusBar_->setFont(barFont);

    pages_->setCurrentIndex(0);
}

}  // namespace orvanta::app
