// Per-thread error information.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/comptr.h"
#include "platform/com/errorinfo.h"

namespace {

// Checks the error slot that each thread has: text or an IErrorInfo goes in, and the first read
// takes it out. The tests use both the raw calls GetErrorInfo and SetErrorInfo and the helpers
// SetErrorText and TakeErrorText, which work on the same slot. The first check expects an empty
// slot, so errors must not be left on the main thread by earlier tests.
TEST(ErrorInfo, GetHandsOverAndClears) {
  // A non-null dummy proves that the call itself writes null when there is no error.
  IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(kx::com::SetErrorText(u"kxrequester.Requester.1", u"Can not create RecordInfo interface"), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  kx::com::Bstr source, description;
  info->GetSource(source.Put());
  info->GetDescription(description.Put());
  EXPECT_EQ(source.View(), u"kxrequester.Requester.1");
  EXPECT_EQ(description.View(), u"Can not create RecordInfo interface");
  info->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);  // taken

  // Built by hand through ICreateErrorInfo; SetErrorInfo(null) clears.
  kx::com::ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.Put()), S_OK);
  OLECHAR src[] = u"src";
  create->SetSource(src);
  create->SetHelpContext(5);
  auto asInfo = create.As<IErrorInfo>();
  ASSERT_TRUE(asInfo);
  SetErrorInfo(0, asInfo.Get());
  SetErrorInfo(0, nullptr);
  EXPECT_FALSE(kx::com::TakeErrorText().has_value());
  // The object can be set again because create and asInfo still hold references after the slot was
  // cleared.
  SetErrorInfo(0, asInfo.Get());
  auto text = kx::com::TakeErrorText();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->source, u"src");
  // No description was set, and it reads as empty text, not as a failure.
  EXPECT_EQ(text->description, u"");
  // The first parameter is reserved and must be 0.
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwn) {
  kx::com::SetErrorTextUtf8("main", "main's error");
  std::optional<kx::com::ErrorText> seenByWorker, workerOwn;
  // The lambda writes to locals of the test by reference, so they may be read only after join.
  std::thread worker([&] {
    seenByWorker = kx::com::TakeErrorText();
    kx::com::SetErrorTextUtf8("worker", "worker's error");
    workerOwn = kx::com::TakeErrorText();
    // Left in the slot on purpose, so that the thread ends while it still holds an error.
    kx::com::SetErrorTextUtf8("worker", "left behind at thread exit");
  });
  worker.join();
  EXPECT_FALSE(seenByWorker.has_value());
  ASSERT_TRUE(workerOwn.has_value());
  EXPECT_EQ(workerOwn->description, u"worker's error");
  // The worker's sets and takes did not disturb the error stored before it started.
  auto mine = kx::com::TakeErrorText();
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->source, u"main");
  EXPECT_EQ(mine->description, u"main's error");
}

}  // namespace
