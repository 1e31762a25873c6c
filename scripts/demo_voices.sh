# The demo's four synthetic talkers, sourced by demo.sh (the rendered
# conference) and web/build.sh (the browser page), so both speak alike.
# Per talker: espeak-ng voice, speed (words per minute), pitch (0-99), and
# the text (SSML body); Dev speaks twice.
voice_anna=(en-us+f3 165 60)
voice_ben=(en-gb-x-rp 155 30)
voice_carla=(en-gb-scotland+f4 170 55)
voice_dev=(en-029+m3 150 40)
text_anna="Good morning, everyone. Shall we start with the release plan for the spatial audio module?"
text_ben="The renderer is done. Every talker now has a place of their own around the listener."
text_carla="And the reverb makes the far side of the room sound far away. I like it."
text_dev="Sorry, I am still walking in. Go ahead, I can hear you."
text_dev_second="I am walking behind you now, from your left to your right. Can you follow me without turning your head?"
demo_talkers=(anna ben carla dev)

# speak NAME OUT.wav SSML: the talker's voice saying SSML into a WAV file
# (mono, 16-bit, 22050 Hz).
speak() {
  local -n voice="voice_$1"
  espeak-ng -m -v "${voice[0]}" -s "${voice[1]}" -p "${voice[2]}" -w "$2" "<speak>$3</speak>"
}
