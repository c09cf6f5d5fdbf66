/*
 * Fills a plain widget with one web view and lets an installed handler decide whether a close
 * request goes through.
 */
#include "main_window.h"

#include <utility>

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "app_page.h"

namespace quorvel::shell {
namespace {

constexpr QSize kInnerSize{900, 640};
constexpr QSize kMinimumSize{720, 540};

}  // namespace

MainWindow::MainWindow(QWebEngineProfile& profile) : view_(new QWebEngineView(this)) {
  // The profile is only borrowed and must outlive the page made here.
  view_->setPage(new AppPage(profile, view_));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  setWindowTitle(kMainWindowTitle);
  setMinimumSize(kMinimumSize);
  resize(kInnerSize);
}

QWebEnginePage& MainWindow::page() { return *view_->page(); }

void MainWindow::set_close_handler(std::function<bool()> cancel_close) { cancel_close_ = std::move(cancel_close); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event leaves the window as it is, so hiding it is up to the handler. Without a
  // handler the window closes normally.
  if (cancel_close_ && cancel_close_()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace quorvel::shell
