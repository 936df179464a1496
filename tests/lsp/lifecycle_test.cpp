// The server's life and its answers to bad input, through its standard streams.
#include <gtest/gtest.h>

#include "tests/lsp/lsp_client.h"

namespace {

using kxtest::Json;
using kxtest::LspClient;

// at() throws when there is no error member, so a request that unexpectedly succeeds fails the
// test through the exception.
int ErrorCode(const Json& response) { return response.at("error").at("code").get<int>(); }

TEST(LspLifecycle, InitializeAnnouncesWhatIsServedAndExitsCleanly) {
  // Registration has to precede the client, whose constructor starts the server.
  ASSERT_EQ(kxtest::RegisterComponents(), 0);
  LspClient lsp;
  Json result = lsp.Initialize();
  const Json& caps = result.at("capabilities");
  EXPECT_EQ(caps.at("positionEncoding"), "utf-16");
  // In the protocol 2 stands for incremental sync, where a change may carry just a range and its
  // new text.
  EXPECT_EQ(caps.at("textDocumentSync").at("change"), 2);
  EXPECT_EQ(caps.at("semanticTokensProvider").at("legend").at("tokenTypes").size(), 8u);
  EXPECT_EQ(caps.at("documentOnTypeFormattingProvider").at("firstTriggerCharacter"), "\n");
  EXPECT_TRUE(caps.at("foldingRangeProvider").get<bool>());
  EXPECT_TRUE(caps.at("documentHighlightProvider").get<bool>());
  EXPECT_EQ(caps.at("completionProvider").at("triggerCharacters"), Json({".", " "}));
  EXPECT_EQ(result.at("serverInfo").at("name"), "kestrix");

  // Request leaves params out altogether when given null, which is the usual form of shutdown.
  Json shutdown = lsp.Request("shutdown", nullptr);
  EXPECT_TRUE(shutdown.contains("result") && shutdown["result"].is_null()) << shutdown;
  // After shutdown only exit is honoured.
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/foldingRange", {{"textDocument", {{"uri", "file:///a.py"}}}})),
            -32600);
  lsp.Notify("exit", nullptr);
  EXPECT_EQ(lsp.WaitExit(), 0);
  // Registered: the engine came through activation, not the fallback.
  EXPECT_EQ(lsp.Stderr().find("not registered"), std::string::npos);
}

// The exit code depends on whether shutdown came first. An exit notification or a closed input
// without it gives 1, and a closed input after it gives 0, as the last block shows. Each block has
// its own client, whose destructor ends that server before the next one starts.
TEST(LspLifecycle, ExitWithoutShutdownAndLostInputGiveOne) {
  {
    LspClient lsp;
    lsp.Initialize();
    lsp.Notify("exit", nullptr);
    EXPECT_EQ(lsp.WaitExit(), 1);
  }
  {
    LspClient lsp;
    lsp.Initialize();
    EXPECT_EQ(lsp.Finish(), 1);
  }
  {
    LspClient lsp;
    lsp.Initialize();
    lsp.Request("shutdown", nullptr);
    EXPECT_EQ(lsp.Finish(), 0);
  }
}

// One server takes all of this input in turn, so each correct reply also shows that it survived
// what came before. Malformed messages go out through Send or SendRaw and are answered through
// Read, because Request can only build well-formed ones.
TEST(LspLifecycle, BadInputGetsJsonRpcErrorsAndTheServerGoesOn) {
  LspClient lsp;
  // Before initialize: requests are refused, notifications dropped.
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/foldingRange", Json::object())), -32002);
  lsp.Initialize();
  // A second initialize is an invalid request, even though the first one succeeded.
  EXPECT_EQ(ErrorCode(lsp.Request("initialize", {{"capabilities", Json::object()}})), -32600);

  // The body is exactly nine bytes, so the framing is right and only the JSON is cut short. The id
  // cannot be taken from such a body, hence the null id in the reply.
  lsp.SendRaw("Content-Length: 9\r\n\r\n{\"id\": 1,");
  Json parseError = lsp.Read();
  EXPECT_EQ(ErrorCode(parseError), -32700);
  EXPECT_TRUE(parseError.at("id").is_null());

  // This is valid JSON but an array, not a request object.
  lsp.Send(Json::array({1, 2}));
  EXPECT_EQ(ErrorCode(lsp.Read()), -32600);
  // The method is missing but the id is readable, so the error must carry it back.
  lsp.Send({{"jsonrpc", "2.0"}, {"id", 77}});
  Json noMethod = lsp.Read();
  EXPECT_EQ(ErrorCode(noMethod), -32600);
  EXPECT_EQ(noMethod.at("id"), 77);
  // An id may be a string or a number; an array cannot identify a request.
  lsp.Send({{"jsonrpc", "2.0"}, {"id", Json::array()}, {"method", "shutdown"}});
  EXPECT_EQ(ErrorCode(lsp.Read()), -32600);
  // A header block without a length is skipped; the message after it is served.
  lsp.SendRaw("Content-Type: x\r\n\r\n");

  // An unknown method is reported as such before its parameters matter, and a request whose name
  // starts with "$/" gets an answer too.
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/rename", {{"newName", "x"}})), -32601);
  EXPECT_EQ(ErrorCode(lsp.Request("$/unknown", nullptr)), -32601);
  // Id 1 belonged to this client's first request, which was answered long ago, so there is nothing
  // left to cancel.
  lsp.Notify("$/cancelRequest", {{"id", 1}});
  lsp.Notify("no/such/notification", nullptr);

  const std::string uri = "file:///t.py";
  lsp.Open(uri, "x = (1)\n");
  // Malformed parameters.
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/documentHighlight", {{"textDocument", {{"uri", uri}}}})), -32602);
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/documentHighlight",
                                  {{"textDocument", {{"uri", uri}}}, {"position", {{"line", -1}, {"character", 0}}}})),
            -32602);
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/documentHighlight",
                                  {{"textDocument", {{"uri", uri}}}, {"position", {{"line", "0"}, {"character", 0}}}})),
            -32602);
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/semanticTokens/full", {{"textDocument", 5}})), -32602);
  // The parameters are well formed here but the document was never opened, so the code is that of
  // a failed request, not of invalid parameters.
  EXPECT_EQ(ErrorCode(lsp.Request("textDocument/foldingRange", {{"textDocument", {{"uri", "file:///other.py"}}}})),
            -32803);
  // Broken change notifications are logged, not fatal; nor is a change of an unknown document.
  lsp.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}}}, {"contentChanges", 3}});
  lsp.Notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///nope.py"}, {"version", 2}}},
                                        {"contentChanges", Json::array({{{"text", "x"}}})}});
  // Positions far past the end are clamped rather than refused.
  Json far = lsp.Request("textDocument/documentHighlight",
                         {{"textDocument", {{"uri", uri}}},
                          {"position", {{"line", 4000000000u}, {"character", 4000000000u}}}});
  EXPECT_TRUE(far.contains("result")) << far;
  // An inverted range cannot be applied: the client is told, and requests on
  // the document fail until it sends the whole text again.
  std::size_t before = lsp.notifications().size();
  lsp.Notify("textDocument/didChange",
             {{"textDocument", {{"uri", uri}, {"version", 2}}},
              {"contentChanges", Json::array({{{"range", {{"start", {{"line", 0}, {"character", 5}}},
                                                          {"end", {{"line", 0}, {"character", 1}}}}},
                                               {"text", "zz"}}})}});
  // A notification has no reply of its own. Waiting for this request's answer also collects the
  // message that the bad change caused.
  Json refused = lsp.Request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}});
  EXPECT_EQ(ErrorCode(refused), -32803) << refused;
  ASSERT_EQ(lsp.notifications().size(), before + 1);
  EXPECT_EQ(lsp.notifications().back().at("method"), "window/showMessage");
  // Type 1 is an error in the protocol's message types.
  EXPECT_EQ(lsp.notifications().back().at("params").at("type"), 1);
  // Later range changes are not applied to the stale copy; the whole text is.
  lsp.Change(uri, 0, 0, 0, 0, "junk");
  // A change without a range replaces the whole document, which makes the server's copy usable
  // again.
  lsp.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 4}}},
                                        {"contentChanges", Json::array({{{"text", "1 = (\"s\")\n"}}})}});
  Json tokens = lsp.Request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}});
  // Each token is five numbers: line step, start step, length, type and modifiers. The starts add
  // up to 0, 2, 4, 5 and 8, which are the number, the equals sign, the opening parenthesis, the
  // three-character string and the closing parenthesis.
  EXPECT_EQ(tokens.at("result").at("data"), Json::parse("[0,0,1,4,0, 0,2,1,7,0, 0,2,1,7,0, 0,1,3,3,0, 0,3,1,7,0]"));

  lsp.Request("shutdown", nullptr);
  lsp.Notify("exit", nullptr);
  EXPECT_EQ(lsp.WaitExit(), 0);
}

// Nothing is registered in this case's fresh KESTRIX_HOME, yet highlighting works. The fallback is
// noted on standard error only, and the user gets no message.
TEST(LspLifecycle, UnregisteredTreeFallsBackToItsOwnLibrary) {
  LspClient lsp;
  lsp.Initialize();
  lsp.Open("file:///t.py", "pass\n");
  Json tokens = lsp.Request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", "file:///t.py"}}}});
  EXPECT_EQ(tokens.at("result").at("data"), Json::parse("[0,0,4,0,0]"));
  EXPECT_TRUE(lsp.notifications().empty());
  lsp.Request("shutdown", nullptr);
  EXPECT_EQ(lsp.Finish(), 0);
  EXPECT_NE(lsp.Stderr().find("not registered"), std::string::npos);
}

// An entry that exists but names a library that cannot be loaded is treated differently from a
// missing one: there is no fallback, and requests fail.
TEST(LspLifecycle, ABrokenRegistrationIsShownOnceAndRequestsFail) {
  ASSERT_EQ(kxtest::RunKestrix({"reg", "add", "HKCR\\CLSID\\{74F283B3-5283-4222-AE5D-EE71D9873692}\\InprocServer32",
                                "/ve", "/d", "/nonexistent/libkxstyle.so", "/f"}),
            0);
  LspClient lsp;
  lsp.Initialize();
  lsp.Open("file:///a.py", "x = 1\n");
  // The second document is there to show that the message comes once for the server and not once
  // for each document opened.
  lsp.Open("file:///b.py", "y = 2\n");
  Json tokens = lsp.Request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", "file:///a.py"}}}});
  EXPECT_EQ(ErrorCode(tokens), -32803);
  ASSERT_EQ(lsp.notifications().size(), 1u);
  EXPECT_EQ(lsp.notifications()[0].at("method"), "window/showMessage");
  EXPECT_EQ(lsp.notifications()[0].at("params").at("type"), 1);
  lsp.Request("shutdown", nullptr);
  lsp.Notify("exit", nullptr);
  EXPECT_EQ(lsp.WaitExit(), 0);
}

}  // namespace
