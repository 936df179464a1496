/*
 * Checks message boxes and modal dialogs through the sink that stands in for the screen. A
 * CapturingUiSink records each box or dialog and answers from a script, while the default sink
 * prints to stderr. Dialog::Run blocks until some thread calls End, a scripted answer arrives or a
 * quit request is queued. Tests that close a dialog from another thread first wait on the sink's
 * record count, so that they act on a dialog that is really open.
 */
#include "platform/win/ui.h"

#include <gtest/gtest.h>

#include "platform/win/message_queue.h"
#include "platform/win/thread.h"
#include "platform/win/ui_capture.h"

namespace {

using win::CapturingUiSink;
using win::Dialog;

Dialog WaitDialog() {
  return Dialog({116, "Python Wait Dialog", "Waiting for the Python debugger session to start, at port 4711", {win::IDCANCEL}});
}

TEST(UiSink, CaptureRecordsMessageBoxesAndAnswersFromItsScript) {
  auto sink = std::make_shared<CapturingUiSink>();
  win::ScopedUiSink scope(sink);
  // Answers are used up in the order they were added: the first box gets No, the second Cancel.
  // After that the box's own button set decides, giving OK for the third and Retry for the fourth.
  sink->Answer(win::IDNO);
  sink->Answer(win::IDCANCEL, 5);
  EXPECT_EQ(win::MessageBox("Kestrix", "Save?", win::Buttons::YesNoCancel, win::Icon::Question), win::IDNO);
  EXPECT_EQ(win::MessageBox("Kestrix", "Go on?", win::Buttons::OkCancel), win::IDCANCEL);
  EXPECT_EQ(win::MessageBox("Debugging Host", "Failed", win::Buttons::Ok), win::IDOK) << "script used up";
  EXPECT_EQ(win::MessageBox("Kestrix", "Retry?", win::Buttons::RetryCancel), win::IDRETRY);
  auto r = sink->records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].caption, "Kestrix");
  EXPECT_EQ(r[0].text, "Save?");
  EXPECT_EQ(r[0].buttons, win::Buttons::YesNoCancel);
  EXPECT_EQ(r[0].icon, win::Icon::Question);
  EXPECT_EQ(r[0].answer, win::IDNO);
  EXPECT_EQ(r[2].caption, "Debugging Host");
}

TEST(UiSink, DefaultSinkPrintsCaptionAndTextAndAnswersOk) {
  testing::internal::CaptureStderr();
  int answer = win::MessageBox("Debugging Host", "Error connecting", win::Buttons::OkCancel);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Debugging Host: Error connecting\n");
  EXPECT_EQ(answer, win::IDOK);

  // A dialog under the default sink waits for code to close it.
  testing::internal::CaptureStderr();
  Dialog d = WaitDialog();
  // The thread holds a copy of the dialog. Copies share their state, so End on the copy releases
  // Run on the original.
  win::Thread closer([d] { d.End(win::IDOK); });
  EXPECT_EQ(d.Run(), win::IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Python Wait Dialog: Waiting for the Python debugger session to start, at port 4711\n");
}

TEST(Dialog, ClosedFromAnotherThreadReturnsItsResult) {
  auto sink = std::make_shared<CapturingUiSink>();
  win::ScopedUiSink scope(sink);
  Dialog d = WaitDialog();
  win::Event handshake = win::Event::Create(win::EventReset::Auto);
  // The poll thread: closes the dialog as soon as the event is signalled.
  win::Thread poll([&] {
    while (!handshake.Wait(10)) {
    }
    d.End(win::IDOK);
  });
  win::Thread peer([&] {
    // The record appears once the dialog is shown. Waiting for it keeps the handshake, and with it
    // End, from coming before Run.
    sink->WaitForCount(1);
    handshake.Set();
  });
  EXPECT_EQ(d.Run(), win::IDOK);
  auto r = sink->records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, CapturingUiSink::Kind::Dialog);
  EXPECT_EQ(r[0].dialog_id, 116);
  EXPECT_EQ(r[0].answer, win::IDOK);
  EXPECT_FALSE(sink->open_dialog());
  d.End(win::IDCANCEL);
  EXPECT_EQ(d.result(), win::IDOK) << "the first End wins";
}

TEST(Dialog, EndedBeforeItRunsReturnsAtOnce) {
  auto sink = std::make_shared<CapturingUiSink>();
  win::ScopedUiSink scope(sink);
  Dialog d = WaitDialog();
  // The result is kept until Run asks for it; otherwise Run would wait for an End that has already
  // happened.
  d.End(win::IDOK);
  EXPECT_EQ(d.Run(), win::IDOK);
}

TEST(Dialog, ScriptedCancelAndTheUserPressingIt) {
  auto sink = std::make_shared<CapturingUiSink>();
  win::ScopedUiSink scope(sink);
  sink->Answer(win::IDCANCEL, 20);
  EXPECT_EQ(WaitDialog().Run(), win::IDCANCEL);
  sink->Answer(win::IDCANCEL);
  EXPECT_EQ(WaitDialog().Run(), win::IDCANCEL);

  // Without a script the test plays the user: it finds the open dialog and cancels.
  win::Thread user([&] {
    // The two scripted dialogs above are already on record, so the third record belongs to the one
    // opened below. Only then does open_dialog have something to return.
    sink->WaitForCount(3);
    sink->open_dialog()->End(win::IDCANCEL);
  });
  EXPECT_EQ(WaitDialog().Run(), win::IDCANCEL);
}

TEST(Dialog, KeepsServingTheThreadsQueueWhileOpen) {
  auto sink = std::make_shared<CapturingUiSink>();
  win::ScopedUiSink scope(sink);
  Dialog d = WaitDialog();
  int result = 0;
  win::Thread owner([&] { result = d.Run(); });
  // The dialog has to be up first, so that the call below is served by the dialog's own loop.
  sink->WaitForCount(1);
  EXPECT_EQ(win::SendCall(owner.id(), [] { return 17; }), 17) << "a call sent to a thread inside a modal dialog";
  d.End(win::IDOK);
  // After the join the owner has finished writing result, and it can be read here.
  owner.Join();
  EXPECT_EQ(result, win::IDOK);

  // A quit request ends the dialog with Cancel and stays queued for the thread's loop.
  win::EnsureMessageQueue();
  win::PostQuitMessage(4);
  EXPECT_EQ(WaitDialog().Run(), win::IDCANCEL);
  win::Message m;
  // GetMessage returns false for the quit message and hands over its code, 4. Had the dialog
  // consumed the message, the thread's main loop would never learn that it should stop.
  EXPECT_FALSE(win::GetMessage(m));
  EXPECT_EQ(m.wparam, 4u);
}

}  // namespace
