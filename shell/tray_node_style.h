#pragma once

#include <array>
#include <optional>

#include <QColor>
#include <QIcon>
#include <QProxyStyle>

#include "context/tray_model.h"

namespace quorvel::shell {

struct BadgeColours {
  QColor fill;
  QColor text;
};

// The coloured latency badges of the node rows, drawn once and shared by
// every row.
class TrayBadges {
 public:
  TrayBadges();

  // A null icon for TrayBadge::None.
  const QIcon& icon(TrayBadge band) const;
  // The colours of one of these badges; nothing for any other icon.
  std::optional<BadgeColours> colours_of(const QIcon& icon) const;

 private:
  struct Badge {
    TrayBadge band;
    BadgeColours colours;
    QIcon icon;
  };
  std::array<Badge, 4> badges_;
  QIcon none_;
};

// Draws the node list's rows as one choice, with a radio mark for the chosen
// node, and each latency on its badge colour at the row's right end. Left to
// the style, the badge would take the check column and hide the mark.
class NodeRowStyle final : public QProxyStyle {
 public:
  explicit NodeRowStyle(const TrayBadges& badges) : badges_(badges) {}

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;

 private:
  std::optional<BadgeColours> badge_colours(const QStyleOption* option) const;

  const TrayBadges& badges_;
};

}  // namespace quorvel::shell
