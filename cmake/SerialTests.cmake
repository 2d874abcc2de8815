# Read by ctest after the discovered GL tests. A test that holds a key down in a player
# window fails when another test's window appears meanwhile and takes the focus (SDL then
# reports the key released), so it has the display to itself.
set_tests_properties(PlayerRun.EscapeEndsItOnReleaseOnly PROPERTIES RUN_SERIAL TRUE)
# Grab the whole screen to compare the Windows or the portable player's picture with the
# system-linked one's.
set_tests_properties(WinePlayer.ShowsLoadingProgressThenTheLinuxPlayersFrame
                     PortablePlayerRun.PlaysInABareRootLikeTheSystemLinkedPlayer PROPERTIES RUN_SERIAL TRUE)
# Read the beat back from their window's pixels on the screen, which another test's
# window could cover.
set_tests_properties(PlayRun.StartsAtTheBeatAskedFor PlayRun.LoopStaysInsideItsRange
                     PlayRun.WatchReloadsEditedFilesAndSurvivesBrokenOnes
                     EditorRun.TheWindowFollowsTheTransportAndShowsEdits PROPERTIES RUN_SERIAL TRUE)
