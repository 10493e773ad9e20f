// xmrender under node: the environment variables the player reads (the
// mixer kernel to use) come from node's environment, as on the desktop.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  const value = process.env.TUNDRA_MIXER_KERNEL;
  if (value !== undefined) ENV.TUNDRA_MIXER_KERNEL = value;
});
