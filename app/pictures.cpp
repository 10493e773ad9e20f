// placeholder until the picture archive lands
