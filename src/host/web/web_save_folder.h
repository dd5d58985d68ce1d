// The page's save folder, where the game keeps its Hall of Fame, lives in the browser's
// storage for the site, which every tab of the page shares, while the program works on a
// copy of it in memory (web/page/storage.js). So that no tab works on an old copy, nor two
// tabs on the same table at once, the first call that looks into the folder (open, stat or
// lstat of a path in it) waits until this tab has the folder to itself among the site's
// tabs and its copy has been brought up to date from the storage. The tab keeps it until
// EndSaveFolderUse, which writes back what changed and then lets the other tabs have it.
//
// The page's build links those three calls through here (tools/web-build: --wrap). A use of
// the folder must not span a wait of the game, so the host ends it whenever the game gives
// it control: a clock step, a wait for a key, the end of the program.
#pragma once

// Ends this tab's use of the save folder, if it has begun: the changes go back to the
// browser's storage, and then another tab may use the folder. Cheap when there is none.
void EndSaveFolderUse();
