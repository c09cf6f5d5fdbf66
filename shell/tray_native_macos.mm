#include "tray_native.h"

#include <algorithm>
#include <cmath>

#import <AppKit/AppKit.h>

namespace quorvel::shell::native_tray {
namespace {

// Qt keeps its status item private. The process has that one item only, and
// the status bar window that holds it answers for it.
NSStatusItem* status_item() {
  const SEL getter = NSSelectorFromString(@"statusItem");
  for (NSWindow* window in NSApp.windows) {
    if (![window respondsToSelector:getter]) continue;
    id item = [window valueForKey:@"statusItem"];
    if ([item isKindOfClass:NSStatusItem.class]) return item;
  }
  return nil;
}

NSAttributedString* rate_title(NSString* text) {
  NSMutableParagraphStyle* paragraph = [[NSMutableParagraphStyle alloc] init];
  paragraph.alignment = NSTextAlignmentRight;
  paragraph.lineBreakMode = NSLineBreakByClipping;
  paragraph.minimumLineHeight = 10;
  paragraph.maximumLineHeight = 10;
  return [[NSAttributedString alloc]
      initWithString:text
          attributes:@{
            NSFontAttributeName : [NSFont monospacedSystemFontOfSize:9.5 weight:NSFontWeightRegular],
            NSForegroundColorAttributeName : NSColor.controlTextColor,
            NSParagraphStyleAttributeName : paragraph,
          }];
}

}  // namespace

// The status item pops its menu up itself on any click.
bool opens_menu_on_click() { return true; }

bool show_rates_beside_icon(const QString& rates) {
  NSStatusItem* item = status_item();
  if (item == nil || item.button == nil) return false;
  if (rates.isEmpty()) {
    item.length = NSVariableStatusItemLength;
    item.button.attributedTitle = [[NSAttributedString alloc] initWithString:@""];
    return true;
  }
  NSAttributedString* title = rate_title(rates.toNSString());
  item.button.imagePosition = NSImageLeft;
  item.button.attributedTitle = title;
  item.length = std::max(58.0, std::ceil(title.size.width) + 30.0);
  return true;
}

}  // namespace quorvel::shell::native_tray
