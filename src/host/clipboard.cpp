/*
 * Copies the Oric's text screen to the host clipboard, and queues clipboard text as key presses,
 * remembering it in the session for later pastes.
 */
#include "host/clipboard.h"

#include <SDL2/SDL.h>

#include <string>

#include "core/hotkeys.h"
#include "core/machine.h"
#include "host/host_session.h"

int clipboard_copy_screen(HostSession* s)
{
    char text[CLIPBOARD_SCREEN_TEXT];
    if (!clipboard_screen_text(s->machine, text)) return 0;
    SDL_SetClipboardText(text);
    return 1;
}

int clipboard_paste(HostSession* s)
{
    if (SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        if (text && text[0]) {
            s->clipboard_text = text;
            s->have_clipboard_text = 1;
        }
        SDL_free(text);
    }
    if (!s->have_clipboard_text) return 1;
    // A copy is converted, so the remembered text stays unconverted for the next paste.
    std::string typed = s->clipboard_text;
    clipboard_convert_paste(typed.data());
    key_queue_append(s->machine, typed.c_str());
    return 1;
}
