/*
 * Paints the coloured latency badges of a menu's rows. TrayBadges draws one icon per band and can
 * later tell which badge an icon is; NodeRowStyle uses that to spot node rows among the items it
 * is asked to draw. sizeFromContents widens such a row and drawControl fills the gained space, so
 * both must use the same padding and margin.
 */
#include "tray_node_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionMenuItem>

namespace quorvel::shell {
namespace {

// Inside the badge, around the latency; and between the badge and the row's end.
constexpr int kBadgePadding = 6;
constexpr int kBadgeMargin = 8;
constexpr qreal kBadgeRadius = 4.5;

// A filled circle on a transparent ground, inset by a fifth on each side: at side 16 it starts at
// 3.2 and is 9.6 wide.
QPixmap dot(QColor colour, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(side * 0.2, side * 0.2, side * 0.6, side * 0.6));
  return pixmap;
}

QIcon badge_icon(QColor colour) {
  QIcon icon;
  for (int side : {16, 32}) icon.addPixmap(dot(colour, side));
  return icon;
}

const QColor kLightText(Qt::white);
const QColor kDarkText(0x1d, 0x1d, 0x1f);

}  // namespace

TrayBadges::TrayBadges()
    : badges_{{
          {TrayBadge::Green, {QColor(0x2f, 0xb5, 0x5d), kLightText}, {}},
          // Yellow is too light for white text.
          {TrayBadge::Yellow, {QColor(0xf5, 0xb8, 0x00), kDarkText}, {}},
          {TrayBadge::Red, {QColor(0xe5, 0x48, 0x3d), kLightText}, {}},
          {TrayBadge::Grey, {QColor(0x8e, 0x8e, 0x93), kLightText}, {}},
      }} {
  for (Badge& badge : badges_) badge.icon = badge_icon(badge.colours.fill);
}

const QIcon& TrayBadges::icon(TrayBadge band) const {
  for (const Badge& badge : badges_) {
    if (badge.band == band) return badge.icon;
  }
  return none_;
}

std::optional<BadgeColours> TrayBadges::colours_of(const QIcon& icon) const {
  if (icon.isNull()) return std::nullopt;
  for (const Badge& badge : badges_) {
    // Copies of a QIcon keep its cache key, so an icon handed out by icon() is still recognised in
    // a style option; a lookalike built elsewhere is not.
    if (badge.icon.cacheKey() == icon.cacheKey()) return badge.colours;
  }
  return std::nullopt;
}

std::optional<BadgeColours> NodeRowStyle::badge_colours(const QStyleOption* option) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  return item != nullptr ? badges_.colours_of(item->icon) : std::nullopt;
}

void NodeRowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  const auto* item = element == CE_MenuItem ? qstyleoption_cast<const QStyleOptionMenuItem*>(option) : nullptr;
  if (item == nullptr) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QStyleOptionMenuItem row(*item);
  // Checkable rows outside an exclusive action group arrive as check boxes; as Exclusive they get
  // the base style's radio mark.
  if (row.checkType == QStyleOptionMenuItem::NonExclusive) row.checkType = QStyleOptionMenuItem::Exclusive;
  const std::optional<BadgeColours> colours = badges_.colours_of(row.icon);
  if (!colours) {
    QProxyStyle::drawControl(element, &row, painter, widget);
    return;
  }
  // The row without its badge and latency: the check mark keeps its column.
  row.icon = QIcon();
  // Menu text holds the shortcut column after a tab: "Tokyo\t85 ms" leaves "Tokyo" to the base
  // style and "85 ms" to the badge. Without a tab the badge is drawn empty.
  const qsizetype tab = row.text.indexOf(u'\t');
  const QString latency = tab < 0 ? QString() : row.text.mid(tab + 1);
  if (tab >= 0) row.text.truncate(tab);
  QProxyStyle::drawControl(element, &row, painter, widget);

  // The reserved width is that of the menu's widest shortcut, so the badges line up: 40 pixels
  // give a badge 52 wide.
  QRect badge(0, 0, row.reservedShortcutWidth + 2 * kBadgePadding, QFontMetrics(row.font).height() + 1);
  badge.moveCenter(row.rect.center());
  badge.moveRight(row.rect.right() - kBadgeMargin);
  // Mirrors the badge to the left end in right-to-left layouts.
  badge = visualRect(row.direction, row.rect, badge);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(colours->fill);
  painter->drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
  painter->setPen(colours->text);
  painter->setFont(row.font);
  painter->drawText(badge, Qt::AlignCenter, latency);
  painter->restore();
}

QSize NodeRowStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const {
  QSize total = QProxyStyle::sizeFromContents(type, option, size, widget);
  // Room for what drawControl adds: 2 * 6 + 8 = 20 pixels.
  if (type == CT_MenuItem && badge_colours(option)) total.rwidth() += 2 * kBadgePadding + kBadgeMargin;
  return total;
}

}  // namespace quorvel::shell
