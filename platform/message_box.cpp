// MessageBoxA on SDL's message boxes. Texts are UTF-8. Where no display can show a box, its caption and text
// go to standard error and the default button answers, so a program without a display still ends cleanly.

#include "platform/platform_state.h"

#include <cstdio>
#include <vector>

namespace {

platform::MessageBoxResponder responder = nullptr;
std::vector<platform::MessageBoxRecord> recorded;

struct ButtonSet {
    SDL_MessageBoxButtonData buttons[3];
    int count;
    int closedAnswer;  // the answer when the box is closed without a button
};

ButtonSet buttonsFor(UINT type) {
    const Uint32 returnKey = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const Uint32 escapeKey = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return ButtonSet{{{returnKey, IDYES, "Ja"}, {escapeKey, IDNO, "Nein"}, {}}, 2, IDNO};
    case MB_OKCANCEL:
        return ButtonSet{{{returnKey, IDOK, "OK"}, {escapeKey, IDCANCEL, "Abbrechen"}, {}}, 2, IDCANCEL};
    case MB_YESNOCANCEL:
        return ButtonSet{{{returnKey, IDYES, "Ja"}, {0, IDNO, "Nein"}, {escapeKey, IDCANCEL, "Abbrechen"}},
                         3, IDCANCEL};
    default:
        return ButtonSet{{{returnKey | escapeKey, IDOK, "OK"}, {}, {}}, 1, IDOK};
    }
}

Uint32 iconFlags(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

}  // namespace

namespace platform {
void answerMessageBoxes(MessageBoxResponder answer) { responder = answer; }
const std::vector<MessageBoxRecord>& recordedMessageBoxes() { return recorded; }
void clearRecordedMessageBoxes() { recorded.clear(); }
}  // namespace platform

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace platform::detail;
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "Error";
    traceCall("MessageBoxA", text);
    if (responder != nullptr) {
        recorded.push_back(platform::MessageBoxRecord{text, caption, type, liveWindow(owner) != nullptr});
        return responder(recorded.back());
    }

    const ButtonSet set = buttonsFor(type);
    Window* ownerWindow = liveWindow(owner);
    SDL_MessageBoxData box{};
    box.flags = iconFlags(type);
    box.window = ownerWindow != nullptr ? ownerWindow->sdl : nullptr;
    box.title = caption;
    box.message = text;
    box.numbuttons = set.count;
    box.buttons = set.buttons;
    int answer = -1;
    if (SDL_ShowMessageBox(&box, &answer) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return set.buttons[0].buttonid;
    }
    return answer < 0 ? set.closedAnswer : answer;
}
