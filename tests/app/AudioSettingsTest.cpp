/*
 * Exercises the audio settings page against device types of the test's own and then against a real
 * session on a JACK server. The fakes answer a juce::AudioDeviceManager as a sound card would:
 * they record which channels, rate and size open() was asked for, and they can refuse chosen
 * arguments. Each test picks combo box items with synchronous notification, so the page changes
 * the device at once. It then pumps the message loop so the manager's change messages rebuild the
 * section, and checks layout, device state, stored names and captured error texts. Both fixtures
 * delete the shared Preferences instance after the page is gone, so each test starts from a fresh
 * instance in its own TempHome.
 */
#include "AudioSettingsComponent.h"
#include "Preferences.h"
#include "VevudizavidImpl.h"

#include "JackServer.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // One device of a device type of the test's own. This machine has no sound
    // card, so the page's logic runs against these; the real path is the JACK
    // tests further down.
    struct FakeDeviceTraits
    {
        // The device's name: getDeviceNames lists it, and createDevice finds the traits by it.
        juce::String name;
        // Channel names. With separate inputs and outputs, an empty list keeps the device out of
        // that direction's name list.
        juce::StringArray inputs, outputs;
        // The type offers these rates and sizes whatever was opened; the first size doubles as the
        // default buffer size.
        juce::Array<double> rates { 44100.0, 48000.0 };
        juce::Array<int> sizes { 256, 512 };
        // Makes getCurrentSampleRate report 0 even after opening at a real rate, so the page meets
        // a device that names no current rate.
        bool reportsZeroRate = false;

        // Returns an error text to make open() fail for these arguments.
        std::function<juce::String (const juce::BigInteger& ins, double rate, int size)> failOpen;
    };

    // Clears every bit at or above `available`, so only channels the device has can become active.
    // Example: wanted 0b1110 with 3 channels gives highest bit 3 and setRange (3, 1), leaving
    // 0b0110. An empty wanted gives a length of max (0, -3) = 0 and stays empty.
    juce::BigInteger firstBits (const juce::BigInteger& wanted, int available)
    {
        auto b = wanted;
        b.setRange (available, std::max (0, b.getHighestBit() + 1 - available), false);
        return b;
    }

    // Opens nothing real. It keeps the trimmed channel masks, rate and size of the last successful
    // open() and reports them back to the manager.
    class FakeDevice final : public juce::AudioIODevice
    {
    public:
        // `traits` is a const value member, so the device keeps its own copy of the description it
        // was made from.
        FakeDevice (const FakeDeviceTraits& s, const juce::String& type, const juce::String& in, const juce::String& out)
            : juce::AudioIODevice (s.name, type), traits (s), inputName (in), outputName (out) {}

        // close() calls stop(), so a callback still attached hears audioDeviceStopped before the
        // device goes.
        ~FakeDevice() override { close(); }

        // A device created without an input name stands for the output side only and has no input
        // channels. This is how "No input" looks with separate inputs and outputs.
        juce::StringArray getInputChannelNames() override { return inputName.isEmpty() ? juce::StringArray() : traits.inputs; }
        juce::StringArray getOutputChannelNames() override { return outputName.isEmpty() ? juce::StringArray() : traits.outputs; }
        juce::Array<double> getAvailableSampleRates() override { return traits.rates; }
        juce::Array<int> getAvailableBufferSizes() override { return traits.sizes; }
        int getDefaultBufferSize() override { return traits.sizes.getFirst(); }

        // A non-empty text from failOpen is returned before anything is recorded, so the masks,
        // rate, size and open flag stay as they were.
        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double r, int size) override
        {
            if (traits.failOpen != nullptr)
                if (auto error = traits.failOpen (ins, r, size); error.isNotEmpty())
                    return error;

            // The manager may ask for more channels than exist; trimming keeps
            // getActiveInputChannels within the names the page lists.
            activeIns = firstBits (ins, getInputChannelNames().size());
            activeOuts = firstBits (outs, getOutputChannelNames().size());
            rate = r;
            bufferSize = size;
            opened = true;
            return {};
        }

        void close() override
        {
            stop();
            opened = false;
        }
        bool isOpen() override { return opened; }
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }

        // The callback hears audioDeviceAboutToStart before it is stored, so it is not yet
        // reported as playing when it is told of the start.
        void start (juce::AudioIODeviceCallback* cb) override
        {
            if (cb != nullptr)
                cb->audioDeviceAboutToStart (this);

            callback = cb;
        }

        void stop() override
        {
            // Taking the pointer out first means a second stop, such as the one close() makes,
            // finds nothing and does not notify twice.
            if (auto* cb = std::exchange (callback, nullptr))
                cb->audioDeviceStopped();
        }

        int getCurrentBufferSizeSamples() override { return bufferSize; }
        // Only the reported rate is zeroed; the rate recorded by open() is kept.
        double getCurrentSampleRate() override { return traits.reportsZeroRate ? 0.0 : rate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveInputChannels() const override { return activeIns; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        // Public so FakeDeviceType::getIndexOfDevice can read the names the device was made with.
        const FakeDeviceTraits traits;
        const juce::String inputName, outputName;

    private:
        juce::BigInteger activeIns, activeOuts;
        double rate = 0.0;
        int bufferSize = 0;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    // A device type over a fixed list of traits. Scans change nothing; it only counts them.
    class FakeDeviceType final : public juce::AudioIODeviceType
    {
    public:
        // `separate` false means one device serves both directions, so both name lists hold every
        // device.
        FakeDeviceType (const juce::String& name, std::vector<FakeDeviceTraits> d, bool separate = false)
            : juce::AudioIODeviceType (name), devices (std::move (d)), separateInputsAndOutputs (separate) {}

        // Counts scans so a test can see how often the manager and the section asked for one.
        void scanForDevices() override { ++scans; }

        // Example with separate types: stereo() has inputs and outputs, so it appears in both
        // lists; a device with no inputs would appear only among outputs.
        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            juce::StringArray names;

            for (auto& d : devices)
                if (! separateInputsAndOutputs || ! (wantInputNames ? d.inputs : d.outputs).isEmpty())
                    names.add (d.name);

            return names;
        }

        // Always the first device of the list, so a page opened without a preferred device gets
        // the first traits given to addType.
        int getDefaultDeviceIndex (bool) const override { return 0; }

        // Looks up the name the device was created with for that direction. An output-only device
        // has an empty input name, which no list holds, so it gives -1 for inputs.
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
        {
            if (auto* d = dynamic_cast<FakeDevice*> (device))
                return getDeviceNames (asInput).indexOf (asInput ? d->inputName : d->outputName);

            return -1;
        }

        bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }

        // The input name wins when both are given. An unknown name yields nullptr, which the
        // manager receives as a device that could not be made.
        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
        {
            const auto& wanted = inputName.isNotEmpty() ? inputName : outputName;

            for (auto& d : devices)
                if (d.name == wanted)
                    return new FakeDevice (d, getTypeName(), inputName, outputName);

            return nullptr;
        }

        int scans = 0;

    private:
        std::vector<FakeDeviceTraits> devices;
        bool separateInputsAndOutputs;
    };

    // Three inputs and two outputs, so the selector has more channels than it can show at once.
    // The name parameter lets one type hold several such devices.
    FakeDeviceTraits stereo (const juce::String& name = "Stereo")
    {
        FakeDeviceTraits s;
        s.name = name;
        s.inputs = { "In A", "In B", "In C" };
        s.outputs = { "Out 1", "Out 2" };
        return s;
    }

    // A single input channel: the page then shows a meter but no channel selector.
    FakeDeviceTraits mono()
    {
        FakeDeviceTraits s;
        s.name = "Mono";
        s.inputs = { "Mic" };
        s.outputs = { "Out 1", "Out 2" };
        return s;
    }

    struct ShownError
    {
        juce::String title, message;
    };

    // A device manager that knows only the test's own device types.
    struct FakeAudio : ::testing::Test
    {
        // Declared first, so it is built before the GUI, manager and page and destroyed after
        // them.
        TempHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        juce::AudioDeviceManager manager;
        std::unique_ptr<AudioSettingsComponent> page;
        std::vector<ShownError> errors;

        // The page was built with Preferences::getInstance(), so it must go before that instance
        // is deleted. The deletion makes the next test read its preferences afresh.
        ~FakeAudio() override
        {
            page.reset();
            Preferences::deleteInstance();
        }

        // The manager now owns the type; the returned reference stays valid while the fixture's
        // manager lives. Types must be added before openPage, since initialise picks among them.
        FakeDeviceType& addType (const juce::String& name, std::vector<FakeDeviceTraits> devices, bool separate = false)
        {
            auto type = std::make_unique<FakeDeviceType> (name, std::move (devices), separate);
            auto& t = *type;
            manager.addAudioDeviceType (std::move (type));
            return t;
        }

        // An empty name passes no setup, so the manager opens the type's default device.
        // initialise asks for two input and two output channels.
        void openPage (const juce::String& preferredDevice = {})
        {
            juce::AudioDeviceManager::AudioDeviceSetup preferred;
            preferred.inputDeviceName = preferred.outputDeviceName = preferredDevice;
            EXPECT_TRUE (manager.initialise (2, 2, nullptr, false, {}, preferredDevice.isEmpty() ? nullptr : &preferred).isEmpty());
            page = std::make_unique<AudioSettingsComponent> (manager, Preferences::getInstance());
            page->setSize (600, 400);
            catchErrors();
        }

        // Error dialogs need a display; the tests read what would be shown.
        void catchErrors()
        {
            // The hook belongs to the current section. A test that replaces the section, such as
            // by choosing another device type, must call this again.
            section().showError = [this] (const juce::String& title, const juce::String& message) {
                errors.push_back ({ title, message });
            };
        }

        // Dereferences without a check. Tests that expect no section read page->getDeviceSection()
        // directly.
        AudioDeviceSettingsComponent& section() { return *page->getDeviceSection(); }

        // Change messages of the device manager are asynchronous.

        void choose (juce::ComboBox* list, int id)
        {
            // A failed ASSERT here returns only from this helper; the calling test goes on, with
            // the failure recorded.
            ASSERT_NE (list, nullptr);
            ASSERT_GE (list->indexOfItemId (id), 0) << "no item " << id;
            // Synchronous notification runs the page's handler before this returns, so the device
            // is already changed when the next line runs.
            list->setSelectedId (id, juce::sendNotificationSync);
        }

        void clickAdvanced()
        {
            // Button::triggerClick posts the click rather than making it, so the loop must run
            // before the rows change.
            section().getAdvancedButton()->triggerClick();
            pump (50);
        }

        static juce::StringArray itemTexts (const juce::ComboBox& list)
        {
            juce::StringArray texts;

            for (int i = 0; i < list.getNumItems(); ++i)
                texts.add (list.getItemText (i));

            return texts;
        }
    };
}

//==============================================================================
TEST_F (FakeAudio, OneDeviceTypeHasNoTypeRowAndTheSectionStartsAtTheTop)
{
    // A single registered type means the page has no type row.
    auto& type = addType ("Only", { stereo() });
    openPage();

    // With one type, the label and list are never created, so both getters return null.
    EXPECT_EQ (page->getDeviceTypeLabel(), nullptr);
    EXPECT_EQ (page->getDeviceTypeList(), nullptr);
    ASSERT_NE (page->getDeviceSection(), nullptr);
    EXPECT_EQ (&section().getDeviceType(), &type);
    EXPECT_GE (type.scans, 2) << "the manager scanned once, the section again";

    // Input row, channel selector, meter and the closed advanced row.
    EXPECT_EQ (section().getBounds(), juce::Rectangle<int> (0, 10, 600, 27 + 32 + 32 + 37));
}

// Two types, so the page shows the type row above the section.
TEST_F (FakeAudio, SeveralTypesAreListedAndChoosingOneRebuildsTheSection)
{
    addType ("First", { stereo ("One") });
    auto& second = addType ("Second", { mono() });
    openPage();

    ASSERT_NE (page->getDeviceTypeLabel(), nullptr);
    EXPECT_EQ (page->getDeviceTypeLabel()->getText(), "Audio Device");
    ASSERT_NE (page->getDeviceTypeList(), nullptr);
    EXPECT_EQ (itemTexts (*page->getDeviceTypeList()), juce::StringArray ({ "First", "Second" }));
    EXPECT_EQ (page->getDeviceTypeList()->getText(), "First");
    // At a page width of 600, the list takes x 200 to 600. The section then starts after the
    // 27-pixel row and a 10-pixel gap.
    EXPECT_EQ (page->getDeviceTypeList()->getBounds(), juce::Rectangle<int> (200, 0, 400, 27));
    EXPECT_EQ (section().getY(), 27 + 10);

    auto& exchange = Preferences::getInstance()->getExchange();
    // Counted before the switch, so the test can tell that the new section replaced the old one
    // instead of being added to it.
    const auto participants = exchange.getParticipants().size();
    auto* oldSection = page->getDeviceSection();
    // The SafePointer turns null when the component is deleted, which shows that choosing a type
    // destroys the old section.
    const juce::Component::SafePointer<juce::Component> oldWatch (oldSection);

    choose (page->getDeviceTypeList(), 2);
    // A new section was built, so its error hook must be caught again.
    catchErrors();
    pump (50);

    EXPECT_EQ (oldWatch.getComponent(), nullptr) << "the old section is gone";
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Second");
    EXPECT_EQ (&section().getDeviceType(), &second);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Mono");
    EXPECT_EQ (section().getInputDeviceList()->getText(), "Mono");
    // createStateXml returns null until a setup is chosen explicitly; choosing the type counts as
    // a choice.
    EXPECT_NE (manager.createStateXml(), nullptr) << "the type was chosen, so the session stores it";

    ASSERT_EQ (exchange.getParticipants().size(), participants) << "the old section left, the new one joined";
    EXPECT_EQ (exchange.getParticipants().back(), page->getDeviceSection());
}

TEST_F (FakeAudio, ChildrenFollowTheDevicesInputChannels)
{
    addType ("Only", { stereo(), mono() });

    struct Row
    {
        const char* device;
        bool selector;
        bool meter;
        int meterY;
    };

    // Example for Stereo: selector row at 32, meter at 64, height 64 + 27 + 10 + 27 = 128. For
    // Mono there is no selector, so the meter moves up to 32.
    for (auto row : { Row { "Stereo", true, true, 64 }, Row { "Mono", false, true, 32 } })
    {
        SCOPED_TRACE (row.device);
        // Re-initialises the same manager with the row's device. The page from the last row was
        // reset at the end of the loop.
        openPage (row.device);

        EXPECT_EQ (section().getInputDeviceList()->getText(), row.device);
        EXPECT_EQ (section().getChannelSelector() != nullptr, row.selector);
        ASSERT_EQ (section().getLevelMeter() != nullptr, row.meter);
        EXPECT_EQ (section().getLevelMeter()->getBounds(), juce::Rectangle<int> (200, row.meterY, 400, 27));
        ASSERT_NE (section().getAdvancedButton(), nullptr);
        EXPECT_EQ (section().getHeight(), row.meterY + 27 + 10 + 27);

        page.reset();
    }
}

TEST_F (FakeAudio, DefaultChannelsShowTheFirstTwoNames)
{
    addType ("Only", { stereo() });
    openPage();

    auto* selector = section().getChannelSelector();
    ASSERT_NE (selector, nullptr);
    // The device's channel names in order, with "No input" after them.
    EXPECT_EQ (itemTexts (selector->getLeftList()), juce::StringArray ({ "In A", "In B", "In C", "No input" }));
    EXPECT_EQ (selector->getLeftList().getText(), "In A");
    EXPECT_EQ (selector->getRightList().getText(), "In B");
}

TEST_F (FakeAudio, ChoosingChannelsOpensExactlyThoseAndStoresTheirNames)
{
    addType ("Only", { stereo() });
    openPage();

    auto* selector = section().getChannelSelector();
    ASSERT_NE (selector, nullptr);
    // Item ids are channel index plus one, so id 3 is "In C", channel 2.
    choose (&selector->getLeftList(), 3);
    choose (&selector->getRightList(), StereoChannelSelectorComponent::noInputId);

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // 0b100 sets bit 2 only, which is "In C".
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b100)) << "only the left channel opens";
    EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultInputChannels);

    auto* settings = Preferences::getInstance()->getUserSettings();
    // The names are stored under the keys "L" and "R" of the user settings.
    EXPECT_EQ (settings->getValue ("L"), "In C");
    EXPECT_EQ (settings->getValue ("R"), "No input");
    EXPECT_EQ (section().getChannelNames(), juce::StringArray ({ "In C", "No input" }));

    // The device change message rebuilds the selector from the stored names.
    pump (50);
    selector = section().getChannelSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getLeftList().getText(), "In C");
    EXPECT_EQ (selector->getRightList().getText(), "No input");

    // A name sent by anyone is used the next time the selector is built.
    Preferences::getInstance()->getExchange().broadcast ("R", "In A");
    // Right id 1 is "In A", channel 0, so the open mask becomes bit 0 plus the left's bit 2
    // (0b101).
    choose (&section().getChannelSelector()->getRightList(), 1);
    pump (50);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), juce::BigInteger (0b101));
    EXPECT_EQ (section().getChannelSelector()->getRightList().getText(), "In A");
}

TEST_F (FakeAudio, DefaultChannelsAfterAOneChannelChoiceShowWhatIsOpen)
{
    addType ("Only", { stereo(), stereo ("Other") });
    openPage();

    // With the right side off, only one channel was chosen last.
    choose (&section().getChannelSelector()->getRightList(), StereoChannelSelectorComponent::noInputId);
    pump (50);

    // A new input device goes back to the default channels; the framework
    // then opens as many as were last chosen, here one.
    choose (section().getInputDeviceList(), 2);
    pump (50);

    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Other");
    EXPECT_TRUE (manager.getAudioDeviceSetup().useDefaultInputChannels);
    // 0b1 is the first channel alone, matching the one channel chosen before the switch.
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), juce::BigInteger (0b1));

    auto* selector = section().getChannelSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getLeftList().getText(), "In A");
    EXPECT_EQ (selector->getRightList().getText(), "No input") << "the second channel is not open";
}

TEST_F (FakeAudio, AFailedChannelChangeIsSilent)
{
    auto traits = stereo();
    // Refuses any request that includes channel 2, "In C". The default two channels open at start,
    // so only the later choice fails.
    traits.failOpen = [] (const juce::BigInteger& ins, double, int) { return ins[2] ? "channel C is broken" : ""; };
    addType ("Only", { traits });
    openPage();

    choose (&section().getChannelSelector()->getLeftList(), 3);

    auto* settings = Preferences::getInstance()->getUserSettings();
    // A refused change stores no names, so both keys stay absent.
    EXPECT_FALSE (settings->containsKey ("L"));
    EXPECT_FALSE (settings->containsKey ("R"));
    EXPECT_EQ (section().getChannelNames(), juce::StringArray ({ "", "" }));
    EXPECT_TRUE (errors.empty()) << "no dialog for channels";
}

TEST_F (FakeAudio, NoInputClosesTheInputAndRemovesItsControls)
{
    // Runs the same steps with one joint device and with separate input and output devices. The
    // two differ only in whether the output survives.
    for (auto separate : { false, true })
    {
        SCOPED_TRACE (separate ? "separate inputs and outputs" : "one device for both");
        // A local manager and page, so the fixture's manager stays untouched. The page is declared
        // after the manager and is destroyed first.
        juce::AudioDeviceManager local;
        auto type = std::make_unique<FakeDeviceType> (separate ? "Separate" : "Joint", std::vector<FakeDeviceTraits> { stereo() }, separate);
        local.addAudioDeviceType (std::move (type));
        ASSERT_TRUE (local.initialise (2, 2, nullptr, false).isEmpty());

        AudioSettingsComponent localPage (local, Preferences::getInstance());
        localPage.setSize (600, 400);
        auto* s = localPage.getDeviceSection();
        ASSERT_NE (s->getAdvancedButton(), nullptr);

        s->getInputDeviceList()->setSelectedId (AudioDeviceSettingsComponent::noInputId, juce::sendNotificationSync);
        pump (50);
        // The section may be rebuilt by the change message, so the pointer is fetched again.
        s = localPage.getDeviceSection();

        EXPECT_TRUE (local.getAudioDeviceSetup().inputDeviceName.isEmpty());
        // Joint: the input is the output's device, so closing it leaves nothing open. Separate:
        // the output device keeps running.
        EXPECT_EQ (local.getCurrentAudioDevice() != nullptr, separate) << "a separate output stays open";
        EXPECT_EQ (s->getInputDeviceList()->getSelectedId(), AudioDeviceSettingsComponent::noInputId);
        EXPECT_EQ (s->getInputDeviceList()->getText(), "No Input");
        EXPECT_EQ (s->getChannelSelector(), nullptr);
        EXPECT_EQ (s->getLevelMeter(), nullptr);
        EXPECT_EQ (s->getAdvancedButton(), nullptr);
        EXPECT_EQ (s->getSampleRateList(), nullptr);
        EXPECT_EQ (s->getBufferSizeList(), nullptr);
        // Only the input row remains.
        EXPECT_EQ (s->getHeight(), 27);

        // And back.
        s->getInputDeviceList()->setSelectedId (1, juce::sendNotificationSync);
        pump (50);
        s = localPage.getDeviceSection();
        EXPECT_NE (s->getChannelSelector(), nullptr);
        EXPECT_NE (s->getLevelMeter(), nullptr);
        EXPECT_NE (s->getAdvancedButton(), nullptr);
    }
}

TEST_F (FakeAudio, AdvancedToggleShowsRateAndSizeRows)
{
    addType ("Only", { stereo() });
    openPage();

    auto* button = section().getAdvancedButton();
    ASSERT_NE (button, nullptr);

    struct Step
    {
        const char* text;
        bool shown;
        int height;
    };

    // The button text changes between "Show", "Hide " and "Show ". The height grows from 128 to
    // 192, two rows of 32 for rate and size.
    for (auto step : { Step { "Show", false, 128 }, Step { "Hide ", true, 192 }, Step { "Show ", false, 128 } })
    {
        SCOPED_TRACE (step.text);
        EXPECT_EQ (button->getButtonText(), step.text);
        EXPECT_EQ (section().getSampleRateList()->isVisible(), step.shown);
        EXPECT_EQ (section().getBufferSizeList()->isVisible(), step.shown);
        EXPECT_EQ (section().getHeight(), step.height);
        clickAdvanced();
    }

    // Now on; the state survives device changes.
    choose (section().getBufferSizeList(), 512);
    pump (50);
    EXPECT_EQ (section().getAdvancedButton()->getButtonText(), "Hide ");
    EXPECT_TRUE (section().getSampleRateList()->isVisible());
    // The rate row sits at 133 and the size row at 165, 32 apart, below the advanced row.
    EXPECT_EQ (section().getSampleRateList()->getBounds(), juce::Rectangle<int> (200, 91 + 42, 400, 27));
    EXPECT_EQ (section().getBufferSizeList()->getBounds(), juce::Rectangle<int> (200, 91 + 74, 400, 27));
}

TEST_F (FakeAudio, RateAndSizeListsNameTheirValues)
{
    auto normal = stereo ("Normal");
    auto zero = stereo ("Zero");
    zero.reportsZeroRate = true;
    addType ("Only", { normal, zero });

    struct Row
    {
        const char* device;
        double rate;
        const char* selectedRate;
        const char* size512;
    };

    // 512 samples are 512 / 44100 = 11.6 ms or 512 / 48000 = 10.7 ms. The Zero device reports rate
    // 0, so no rate item is selected, yet the size text equals the 48000 Hz figure.
    for (auto row : { Row { "Normal", 44100.0, "44100 Hz", "512 samples (11.6 ms)" },
                      Row { "Normal", 48000.0, "48000 Hz", "512 samples (10.7 ms)" },
                      Row { "Zero", 44100.0, "", "512 samples (10.7 ms)" } })
    {
        SCOPED_TRACE (juce::String (row.device) + " " + juce::String (row.rate));
        // Each row re-initialises with an explicit setup, so the old device and page go first.
        manager.closeAudioDevice();
        page.reset();

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = setup.outputDeviceName = row.device;
        setup.sampleRate = row.rate;
        setup.bufferSize = 512;
        ASSERT_TRUE (manager.initialise (2, 2, nullptr, false, {}, &setup).isEmpty());
        page = std::make_unique<AudioSettingsComponent> (manager, Preferences::getInstance());

        auto* rates = section().getSampleRateList();
        auto* sizes = section().getBufferSizeList();
        ASSERT_NE (rates, nullptr);
        ASSERT_NE (sizes, nullptr);
        EXPECT_EQ (itemTexts (*rates), juce::StringArray ({ "44100 Hz", "48000 Hz" }));
        // Item ids are the values themselves: a rate in Hz, a size in samples.
        EXPECT_EQ (rates->getItemId (1), 48000);
        EXPECT_EQ (rates->getText(), row.selectedRate);
        EXPECT_EQ (sizes->getSelectedId(), 512);
        EXPECT_EQ (sizes->getText(), row.size512);
        EXPECT_EQ (sizes->getItemId (0), 256);
    }
}

TEST_F (FakeAudio, RateAndSizeChangesReachTheDeviceAsChosenSettings)
{
    addType ("Only", { stereo() });
    openPage();
    // Opening with the defaults is not a choice, so there is no state to store.
    EXPECT_EQ (manager.createStateXml(), nullptr) << "nothing chosen yet";

    ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (section().getBufferSizeList()->getItemText (1), "512 samples (11.6 ms)");

    choose (section().getSampleRateList(), 48000);
    // The rate change reaches the device synchronously; only the list texts wait for the change
    // message.
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    ASSERT_NE (manager.createStateXml(), nullptr);
    pump (50);
    // At 48000 Hz the second size label becomes 512 / 48000 = 10.7 ms.
    EXPECT_EQ (section().getBufferSizeList()->getItemText (1), "512 samples (10.7 ms)") << "rebuilt for the new rate";
    EXPECT_EQ (section().getSampleRateList()->getText(), "48000 Hz");

    choose (section().getBufferSizeList(), 512);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 512);
    // The manager's state XML records the chosen size under this attribute.
    EXPECT_EQ (manager.createStateXml()->getIntAttribute ("audioDeviceBufferSize"), 512);
    pump (50);
    EXPECT_EQ (section().getBufferSizeList()->getSelectedId(), 512);
    EXPECT_TRUE (errors.empty());
}

TEST_F (FakeAudio, DeviceErrorsAreShownWithTheManagersText)
{
    auto fussy = stereo();
    fussy.rates = { 44100.0, 48000.0, 96000.0 };
    fussy.sizes = { 256, 512, 1024 };
    // Rate 96000 or size 1024 fails, and everything else opens, so the page starts normally at the
    // defaults.
    fussy.failOpen = [] (const juce::BigInteger&, double rate, int size) -> juce::String {
        if (rate == 96000.0)
            return "rate refused";

        return size == 1024 ? "size refused" : "";
    };

    auto broken = stereo ("Broken");
    // This device never opens, so choosing it always fails.
    broken.failOpen = [] (const juce::BigInteger&, double, int) { return "device is busy"; };
    addType ("Only", { fussy, broken });

    struct Row
    {
        std::function<juce::ComboBox*(AudioDeviceSettingsComponent&)> list;
        int id;
        const char* title;
        const char* message;
    };

    // Each row picks one list and one item id. Id 2 of the input list is "Broken".
    const Row rows[] = {
        { [] (auto& s) { return s.getSampleRateList(); }, 96000, "Error setting sample rate!", "rate refused" },
        { [] (auto& s) { return s.getBufferSizeList(); }, 1024, "Error setting buffer size!", "size refused" },
        { [] (auto& s) { return s.getInputDeviceList(); }, 2, "Error opening input!", "device is busy" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.title);
        // Starts each row on the working device; the previous row's page was reset.
        openPage ("Stereo");
        errors.clear();

        choose (row.list (section()), row.id);
        ASSERT_EQ (errors.size(), 1u);
        EXPECT_EQ (errors[0].title, row.title);
        EXPECT_EQ (errors[0].message, row.message);

        // The lists follow what the manager really has open: nothing.
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        pump (50);
        EXPECT_EQ (section().getInputDeviceList()->getSelectedId(), AudioDeviceSettingsComponent::noInputId);
        EXPECT_EQ (section().getLevelMeter(), nullptr);
        EXPECT_EQ (section().getChannelSelector(), nullptr);
        EXPECT_EQ (section().getAdvancedButton(), nullptr);

        page.reset();
    }
}

TEST_F (FakeAudio, ChannelSelectorSplitsItsWidth)
{
    StereoChannelSelectorComponent selector ("L:", "R:");

    struct Row
    {
        int width;
        int a;
        int b;
    };

    // In these rows each half is width / 2 rounded down, and its label takes 15 per cent of a
    // half. Examples: 400 gives 200 = 30 + 170, 401 drops the odd pixel, and 41 gives 20 = 3 + 17.
    for (auto row : { Row { 400, 30, 170 }, Row { 401, 30, 170 }, Row { 41, 3, 17 } })
    {
        SCOPED_TRACE (row.width);
        selector.setBounds (0, 0, row.width, 27);
        // Children 0 and 2 are the labels; the lists lie between and after them.
        auto* leftLabel = selector.getChildComponent (0);
        auto* rightLabel = selector.getChildComponent (2);

        EXPECT_EQ (leftLabel->getBounds(), juce::Rectangle<int> (0, 0, row.a, 27));
        EXPECT_EQ (selector.getLeftList().getBounds(), juce::Rectangle<int> (row.a, 0, row.b, 27));
        EXPECT_EQ (rightLabel->getBounds(), juce::Rectangle<int> (row.a + row.b, 0, row.a, 27));
        EXPECT_EQ (selector.getRightList().getBounds(), juce::Rectangle<int> (2 * row.a + row.b, 0, row.b, 27));
    }

    EXPECT_EQ (dynamic_cast<juce::Label*> (selector.getChildComponent (0))->getText(), "L:");
    EXPECT_EQ (dynamic_cast<juce::Label*> (selector.getChildComponent (2))->getText(), "R:");
}

TEST_F (FakeAudio, LevelMeterHoldsTheMeasurementAndReadsNothingOffScreen)
{
    addType ("Only", { stereo() });
    openPage();

    auto levelSource = manager.getInputLevelGetter();
    // The count before the local meter exists; it already includes the page's own meter.
    const auto held = levelSource->getReferenceCount();
    ASSERT_NE (section().getLevelMeter(), nullptr);

    {
        SimpleLevelMeter meter (manager);
        EXPECT_EQ (levelSource->getReferenceCount(), held + 1) << "holding it switches the measurement on";
        pump (200);
        EXPECT_EQ (meter.getLevel(), 0.0) << "not on screen";
    }

    EXPECT_EQ (levelSource->getReferenceCount(), held);

    // Cube root: a level of 1/8 lights half the 64 segments.
    struct Row
    {
        double level;
        int lit;
    };

    // Segments lit are 64 times the cube root of the level. Example: 1/512 has cube root 1/8,
    // giving 8; 0.125 gives 32; 1 gives 64.
    for (auto row : { Row { 0.0, 0 }, Row { 1.0 / 512.0, 8 }, Row { 0.125, 32 }, Row { 1.0, 64 } })
        EXPECT_EQ (SimpleLevelMeter::litSegments (row.level), row.lit) << row.level;
}

//==============================================================================
namespace
{
    // The page on a real session, on a JACK server with the dummy backend.
    struct JackAudioPage : ::testing::Test
    {
        TempHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        // The server starts while the fixture is built, so SetUp can only check whether it came
        // up.
        JackServer server;
        std::unique_ptr<VevudizavidImpl> session;
        std::unique_ptr<AudioSettingsComponent> page;

        void SetUp() override
        {
            if (! server.isRunning())
                GTEST_SKIP() << "jackd (package jackd2) could not start a dummy server";
        }

        // stop() is also called inside tests, followed by start(), to act as a program restart
        // that reads the stored settings file again.
        void TearDown() override { stop(); }

        void start()
        {
            session = std::make_unique<VevudizavidImpl>();
            page = std::make_unique<AudioSettingsComponent> (session->getDeviceManager(), Preferences::getInstance());
            page->setSize (600, 400);
        }

        // The page goes before the session whose device manager it uses. Preferences is deleted
        // last, so the next start reads the file anew.
        void stop()
        {
            page.reset();
            session.reset();
            Preferences::deleteInstance();
        }

        AudioDeviceSettingsComponent& section() { return *page->getDeviceSection(); }

        // Reads the setup as stored in the settings file. It returns null when the file, the
        // AudioDeviceSettings value or its DEVICESETUP child is absent. A copy is returned because
        // the parsed document is freed on return.
        std::unique_ptr<juce::XmlElement> storedDeviceSetup()
        {
            if (auto xml = juce::parseXML (home.settingsFile()))
                if (auto* value = xml->getChildByAttribute ("name", "AudioDeviceSettings"))
                    if (auto* setup = value->getChildByName ("DEVICESETUP"))
                        return std::make_unique<juce::XmlElement> (*setup);

            return {};
        }
    };
}

TEST_F (JackAudioPage, ChosenChannelsAreStoredAndUsedAtTheNextStart)
{
    start();
    ASSERT_NE (session->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (section().getDeviceType().getTypeName(), "JACK");

    // The type list exists only when the session offers more than one device type.
    if (auto* types = page->getDeviceTypeList())
    {
        EXPECT_EQ (types->getText(), "JACK");
    }

    EXPECT_EQ (section().getInputDeviceList()->getText(), "system");

    auto* selector = section().getChannelSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getLeftList().getText(), "capture_1") << "the default channels";
    EXPECT_EQ (selector->getRightList().getText(), "capture_2");
    EXPECT_EQ (storedDeviceSetup(), nullptr) << "nothing chosen yet";

    // Id 2 is "capture_2"; the right side is turned off.
    selector->getLeftList().setSelectedId (2, juce::sendNotificationSync);
    selector->getRightList().setSelectedId (StereoChannelSelectorComponent::noInputId, juce::sendNotificationSync);
    pump (300);

    EXPECT_EQ (session->getDeviceManager().getCurrentAudioDevice()->getActiveInputChannels(), juce::BigInteger (0b10));

    auto stored = storedDeviceSetup();
    ASSERT_NE (stored, nullptr) << "the session stored the chosen setup";
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "system");
    // The mask is stored in binary: "10" is bit 1, "capture_2".
    EXPECT_EQ (stored->getStringAttribute ("audioDeviceInChans"), "10");

    const auto file = home.settingsFile().loadFileAsString();
    // The channel names are written to the same settings file under "L" and "R".
    EXPECT_TRUE (file.contains ("name=\"L\" val=\"capture_2\""));
    EXPECT_TRUE (file.contains ("name=\"R\" val=\"No input\""));

    stop();
    start();

    auto* device = session->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b10)) << "the same channel opens again";

    selector = section().getChannelSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getLeftList().getText(), "capture_2") << "the stored names are shown";
    EXPECT_EQ (selector->getRightList().getText(), "No input");
}

TEST_F (JackAudioPage, NoInputKeepsTheOutputAndIsStored)
{
    start();
    ASSERT_NE (section().getLevelMeter(), nullptr);

    section().getInputDeviceList()->setSelectedId (AudioDeviceSettingsComponent::noInputId, juce::sendNotificationSync);
    pump (300);

    auto* device = session->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "JACK has separate outputs; they keep running";
    EXPECT_TRUE (device->getActiveInputChannels().isZero());
    EXPECT_EQ (section().getChannelSelector(), nullptr);
    EXPECT_EQ (section().getLevelMeter(), nullptr);
    EXPECT_EQ (section().getAdvancedButton(), nullptr);

    auto stored = storedDeviceSetup();
    ASSERT_NE (stored, nullptr);
    // An empty input name with the output kept is how "No input" is stored for a next start.
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "");
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "system");
}
