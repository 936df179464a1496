#include "debughost/host/host_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "debughost/engine/engine.h"
#include "debughost/engine/engine_loop.h"
#include "debughost/mdm/machine_debug_manager.h"
#include "debughost/module/class_factory.h"
#include "debughost/module/host_module.h"
#include "platform/com/activation.h"
#include "platform/win/message_queue.h"
#include "platform/win/thread.h"

namespace debughost {

bool RunEngineThread(const CProgram::SessionFactory& makeSession, const win::Event& shutdown,
                     const std::function<void()>& published) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  win::EnsureMessageQueue();
  // Kept only to end the program when the loop ends, however it ends; the engine is
  // the program's and goes with it.
  kx::com::ComPtr<CProgram> program = kx::com::Make<CProgram>();
  {
    auto engine = kx::com::Make<CEngine>();
    engine->SetProgram(program.Get());
    program->SetEngine(engine.Get());
  }
  if (FAILED(program->CreateSession(makeSession))) {
    program->Close();
    program.Reset();
    CoUninitialize();
    return false;
  }
  program->Publish();
  if (published) published();
  RunEngineLoop(shutdown);
  DiscardEngineMessages();
  program->Close();
  program.Reset();
  CoUninitialize();
  return true;
}

int RunServer(const CProgram::SessionFactory& makeSession) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  win::EnsureMessageQueue();
  const win::ThreadId mainThread = win::CurrentThreadId();
  win::Event shutdown = win::Event::Create(win::EventReset::Auto);
  SetShutdownEvent(shutdown);

  // The machine's debug manager stand-in must be there before the engine publishes.
  DWORD mdmCookie = 0;
  mdm::RegisterMachineDebugManager(&mdmCookie);

  win::Thread engineThread([&] {
    if (!RunEngineThread(makeSession, shutdown)) {
      // A session that cannot start ends the host at once; its message boxes are done.
      std::fflush(nullptr);
      _exit(0);
    }
    SetShutdownEvent(win::Event());
    win::PostThreadMessage(mainThread, win::WM_QUIT);
  });

  // An engine or program made through these has no session: the debugger gets the
  // real engine from the engine-create event.
  DWORD engineCookie = 0, programCookie = 0;
  auto engineFactory = kx::com::Make<CClassFactory<CEngine>>();
  auto programFactory = kx::com::Make<CClassFactory<CProgram>>();
  CoRegisterClassObject(CLSID_Engine, engineFactory->GetUnknown(), CLSCTX_LOCAL_SERVER,
                        REGCLS_MULTIPLEUSE, &engineCookie);
  CoRegisterClassObject(CLSID_Program, programFactory->GetUnknown(), CLSCTX_LOCAL_SERVER,
                        REGCLS_MULTIPLEUSE, &programCookie);

  win::Message message;
  while (win::GetMessage(message)) win::DispatchMessage(message);

  CoRevokeClassObject(engineCookie);
  CoRevokeClassObject(programCookie);
  mdm::RevokeMachineDebugManager(mdmCookie);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  engineThread.Join();
  CoUninitialize();
  return 0;
}

}  // namespace debughost
