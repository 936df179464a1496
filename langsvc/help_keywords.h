#pragma once
// Help keywords: the words at the caret or in the selection, found by their
// style codes, as attributes of the editor's user context.
#include <optional>
#include <string>
#include <vector>

#include "platform/vsip/text_lines.h"
#include "platform/vsip/user_context.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

// The words for the span, once each, in byte order of their ANSI text; an
// empty span is the caret. Nothing when the caret line's styles are shorter
// than its text (then no attribute at all is added).
std::optional<std::vector<std::u16string>> HelpWords(IVsTextLines* buffer, IStyleEngine* engine,
                                                     const TextSpan& span);

// Removes every attribute, then adds the filter, the two fixed topics and an
// F1 keyword per word.
HRESULT FillHelpContext(IVsTextLines* buffer, IStyleEngine* engine, const TextSpan& span, IVsUserContext* context);

}  // namespace kx::langsvc
