/* The reference that tools/measure-window runs beside the game: about the least a
 * program does to show a moving 640 x 350 picture of 16 colours in a window with SDL2.
 * An indexed picture, one small rectangle of it changed each frame, converted, scaled to
 * the 960 x 720 window by SDL's software renderer and presented, a frame every 15 ms
 * (67 frames a second, the passes of the game at speed 5). Events are polled once a
 * frame, and the frames keep to absolute deadlines. The renderer draws into the window's
 * own pixels (on X11 shared memory), as the game does: left to itself SDL would put a
 * GL texture under the software renderer, which without a GPU costs many times more.
 * Usage: window-reference SECONDS (0 runs until closed or terminated) */
#include <SDL.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? atol(argv[1]) : 0;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    SDL_Log("cannot start SDL: %s", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, 0);
  SDL_Renderer* renderer =
      window != NULL ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : NULL;
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 640, 350, 8, SDL_PIXELFORMAT_INDEX8);
  SDL_Surface* converted = SDL_CreateRGBSurfaceWithFormat(0, 640, 350, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Texture* texture = renderer != NULL ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                              SDL_TEXTUREACCESS_STREAMING, 640, 350)
                                          : NULL;
  if (picture == NULL || converted == NULL || texture == NULL) {
    SDL_Log("cannot show a picture: %s", SDL_GetError());
    return 1;
  }
  SDL_Color colors[16];
  for (int i = 0; i < 16; ++i) {
    const int low = (i & 8) ? 0x55 : 0;
    colors[i].r = (Uint8)(((i & 4) ? 0xAA : 0) + low);
    colors[i].g = (Uint8)(((i & 2) ? 0xAA : 0) + low);
    colors[i].b = (Uint8)(((i & 1) ? 0xAA : 0) + low);
    colors[i].a = 255;
  }
  SDL_SetPaletteColors(picture->format->palette, colors, 0, 16);
  SDL_FillRect(picture, NULL, 1);
  SDL_BlitSurface(picture, NULL, converted, NULL);
  SDL_UpdateTexture(texture, NULL, converted->pixels, converted->pitch);

  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 frame = frequency * 15 / 1000;
  const Uint64 start = SDL_GetPerformanceCounter();
  Uint64 deadline = start;
  for (long n = 0;; ++n) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) goto done;
    }
    /* A 5 x 3 cell moves along the rows, as the snake's head does. */
    SDL_Rect cell = {(int)(n * 5 % 635), 25 + (int)(n * 5 / 635 % 100) * 3, 5, 3};
    SDL_FillRect(picture, &cell, (Uint32)(n % 15 + 1));
    SDL_BlitSurface(picture, &cell, converted, &cell);
    SDL_UpdateTexture(texture, &cell,
                      (Uint8*)converted->pixels + cell.y * converted->pitch + cell.x * 4,
                      converted->pitch);
    SDL_RenderCopy(renderer, texture, NULL, NULL);
    SDL_RenderPresent(renderer);

    deadline += frame;
    if (seconds > 0 && deadline - start >= (Uint64)seconds * frequency) break;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (now < deadline) SDL_Delay((Uint32)((deadline - now) * 1000 / frequency));
  }
done:
  SDL_DestroyTexture(texture);
  SDL_FreeSurface(converted);
  SDL_FreeSurface(picture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
