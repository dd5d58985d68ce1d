// The "Press enter" wait that ends the game-over box and the Hall of Fame list.
#pragma once

// Shows the label in the title bar until Enter is read, then takes it away again.
void WaitForEnter();
